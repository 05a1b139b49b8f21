#pragma once
// Inside the Bullet wrapper: the Bullet objects one physics world owns.
#include "engine/physics/bullet/BroadphaseFilter.h"
#include "engine/physics/bullet/DynamicsWorld.h"

namespace moto {
namespace physics_detail {

struct WorldImpl::BulletParts {
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  PairFilter filter;
  btEmptyShape emptyShape;
  std::unique_ptr<MotoDynamicsWorld> world;
};

}  // namespace physics_detail
}  // namespace moto
