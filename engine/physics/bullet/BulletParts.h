#pragma once
// Inside the Bullet wrapper: the Bullet objects one physics world owns.
#include "engine/physics/bullet/BroadphaseFilter.h"
#include "engine/physics/bullet/DynamicsWorld.h"

namespace moto {
namespace physics_detail {

// Bullet's pools of contact manifolds and collision algorithms: what a scene
// needs beyond them comes from the heap (the same objects, in the same order).
// Bullet's default of 4096 each is several megabytes written through when
// the world is made, most of a World's set-up, for worlds that mostly hold
// a few bikes.
inline btDefaultCollisionConstructionInfo collisionPools() {
  btDefaultCollisionConstructionInfo info;
  info.m_defaultMaxPersistentManifoldPoolSize = 256;
  info.m_defaultMaxCollisionAlgorithmPoolSize = 256;
  return info;
}

struct WorldImpl::BulletParts {
  btDefaultCollisionConfiguration config{collisionPools()};
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  PairFilter filter;
  btEmptyShape emptyShape;
  std::unique_ptr<MotoDynamicsWorld> world;
};

}  // namespace physics_detail
}  // namespace moto
