#pragma once
// Inside the Bullet wrapper only (included by the .cpp files of this folder):
// Bullet's headers, the conversions between its types and ours, and the
// small helpers every part of the wrapper shares.
#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionDispatch/btCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCompoundCompoundCollisionAlgorithm.h>
#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/physics/CharacterController.h"
#include "engine/physics/Collision.h"
#include "engine/physics/ConfigurableJoint.h"
#include "engine/physics/PhysicsInternal.h"
#include "engine/physics/PhysicsMaterial.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/TriangleMesh.h"
#include "engine/scene/World.h"

namespace moto {
namespace physics_detail {

// Collision objects say what they stand for in their user index.
constexpr int kBodyObject = 1;  // user pointer: BodyNode
constexpr int kOwnObject = 2;   // user pointer: ColliderNode

// Rays and sweeps need an end: "without limit" reaches this far.
constexpr float kFarAway = 1.0e5f;
// Contact points closer than this count as touching.
constexpr float kContactOffset = 0.02f;
// Error reduction of hard joint limits (Bullet's default 0.2 lets joints stretch
// visibly under a bike's loads).
constexpr float kJointStopErp = 0.6f;

inline btVector3 bt(const Vector3& v) { return btVector3(v.x, v.y, v.z); }
inline Vector3 mo(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
inline btQuaternion bt(const Quaternion& q) { return btQuaternion(q.x, q.y, q.z, q.w); }
inline Quaternion mo(const btQuaternion& q) { return {q.x(), q.y(), q.z(), q.w()}; }
inline btTransform bt(const Vector3& p, const Quaternion& q) { return btTransform(bt(q), bt(p)); }

inline PairKey keyOf(const ColliderNode* a, const ColliderNode* b) {
  return a->id < b->id ? PairKey{a->id, b->id} : PairKey{b->id, a->id};
}
inline PairKey keyOf(const Collider* a, const Collider* b) {
  auto x = reinterpret_cast<uint64_t>(a), y = reinterpret_cast<uint64_t>(b);
  return x < y ? PairKey{x, y} : PairKey{y, x};
}

inline BodyNode* bodyOf(const btCollisionObject* o) {
  return o && o->getUserIndex() == kBodyObject ? static_cast<BodyNode*>(o->getUserPointer()) : nullptr;
}
inline ColliderNode* ownOf(const btCollisionObject* o) {
  return o && o->getUserIndex() == kOwnObject ? static_cast<ColliderNode*>(o->getUserPointer()) : nullptr;
}

// The collider a contact or hit on `o` belongs to; `index` is the child of a
// compound shape.
inline ColliderNode* colliderOf(const btCollisionObject* o, int index) {
  const btCollisionShape* s = o->getCollisionShape();
  if (!s) return nullptr;
  if (s->isCompound()) {
    auto* cs = static_cast<const btCompoundShape*>(s);
    int n = cs->getNumChildShapes();
    if (n == 0) return nullptr;
    s = cs->getChildShape(index >= 0 && index < n ? index : 0);
  }
  return static_cast<ColliderNode*>(s->getUserPointer());
}

inline Vector3 velocityAt(const btCollisionObject* o, const btVector3& p) {
  if (const btRigidBody* b = btRigidBody::upcast(o))
    return mo(b->getVelocityInLocalPoint(p - b->getCenterOfMassPosition()));
  return {};
}

inline bool childShapesInteract(const btCollisionShape* s0, const btCollisionShape* s1) {
  auto* a = static_cast<const ColliderNode*>(s0->getUserPointer());
  auto* b = static_cast<const ColliderNode*>(s1->getUserPointer());
  if (!a || !b) return true;
  return a->world->collidersInteract(a, b);
}

inline Quaternion basisFromAxes(const Vector3& x, const Vector3& y, const Vector3& z) {
  btMatrix3x3 m(x.x, y.x, z.x, x.y, y.y, z.y, x.z, y.z, z.z);
  btQuaternion q;
  m.getRotation(q);
  return mo(q).normalized();
}

// Bullet's Euler angles of a joint (order XYZ), as its 6-dof constraint reads
// them from a relative rotation. A positive turn about one axis reads negative.
inline Vector3 eulerXYZ(const Quaternion& q) {
  btMatrix3x3 m(bt(q));
  float sy = m[2][0];
  if (sy < 1) {
    if (sy > -1) return {std::atan2(-m[2][1], m[2][2]), std::asin(sy), std::atan2(-m[1][0], m[0][0])};
    return {-std::atan2(m[0][1], m[1][1]), -kPi / 2, 0};
  }
  return {std::atan2(m[0][1], m[1][1]), kPi / 2, 0};
}

inline Vector3 absVec(const Vector3& v) { return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}; }

}  // namespace physics_detail
}  // namespace moto
