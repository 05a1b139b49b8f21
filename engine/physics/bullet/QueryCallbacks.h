/*
 * Turns raw results from Bullet queries into hits on the engine's own colliders. Each candidate
 * from the broadphase is first judged as a whole object; each result is then mapped to a single
 * ColliderNode and judged again, since one body may carry several colliders. Closest-hit rays and
 * sweeps shrink m_closestHitFraction as they go, so later candidates are only looked at up to the
 * nearest hit so far. The exact ray walk writes into the same RayCallback whether its own box test
 * or Bullet's test found the hit.
 */
#pragma once
// Inside the Bullet wrapper: the callbacks that ray casts, sweeps and overlaps
// (and the character controller's moves) collect their hits with.
#include "engine/physics/bullet/BulletParts.h"

namespace moto {
namespace physics_detail {

struct QueryFilter {
  // Read here only by SweepCallback, and there only when its self is set.
  const WorldImpl* impl;
  uint32_t mask;
  bool triggers;
  const ColliderNode* self = nullptr;  // never reported
  // For an object as a whole; compounds are judged per child later.
  bool objectOk(const btCollisionObject* o) const {
    // The layer mask is left out for a body because its colliders may sit on different layers;
    // colliderOk checks it per collider once a hit is known.
    if (BodyNode* b = bodyOf(o)) return b->rb->detectCollisions() && (triggers || b->rb->contactResponse());
    if (ColliderNode* c = ownOf(o)) return colliderOk(c);
    return false;
  }
  bool colliderOk(const ColliderNode* c) const {
    // A null collider is refused, so a failed lookup in a callback counts as a miss.
    if (!c || c == self) return false;
    if (c->isTrigger && !triggers) return false;
    // Layer 3 tests bit value 8. layerOf stays within 0 to 31, which keeps the shift defined; a
    // mask of 0 matches nothing.
    if (!(mask & (1u << layerOf(*c)))) return false;
    return true;
  }
};

struct RayCallback : btCollisionWorld::RayResultCallback {
  QueryFilter filter;
  btVector3 from, to;
  // When set, results go to hits, while node and normal stay untouched.
  bool all = false;
  // closest
  ColliderNode* node = nullptr;
  // World space, and uninitialised until node is set: read it only when node is not null.
  btVector3 normal;
  // all: nearest per collider
  std::unordered_map<ColliderNode*, std::pair<float, btVector3>> hits;

  RayCallback(QueryFilter f, const btVector3& a, const btVector3& b) : filter(f), from(a), to(b) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    return filter.objectOk(static_cast<const btCollisionObject*>(proxy->m_clientObject));
  }
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
    int index = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
    // For a compound the index names the child shape. For a lone mesh it is a triangle number,
    // which must not be taken for a child.
    if (!r.m_collisionObject->getCollisionShape()->isCompound()) index = -1;
    ColliderNode* c = colliderOf(r.m_collisionObject, index);
    // Handing back the current fraction leaves the ray's length alone, so a refused collider does
    // not hide what stands behind it.
    if (!filter.colliderOk(c)) return m_closestHitFraction;
    btVector3 n = normalInWorldSpace ? r.m_hitNormalLocal
                                     : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    // The ray is not shortened here, so farther colliders are still found. One collider hit at 0.4
    // and then at 0.2 keeps 0.2.
    if (all) {
      auto it = hits.find(c);
      if (it == hits.end() || r.m_hitFraction < it->second.first) hits[c] = {r.m_hitFraction, n};
      return m_closestHitFraction;
    }
    // Nothing is compared here: the caller must report only hits nearer than m_closestHitFraction,
    // as box() does.
    m_closestHitFraction = r.m_hitFraction;
    m_collisionObject = r.m_collisionObject;
    node = c;
    normal = n;
    return r.m_hitFraction;
  }
};

// Walks the broadphase like Bullet's own ray test, but tests boxes exactly
// (the slab method). Bullet's general convex ray test now and then misses a
// large box such as the ground under a wheel, which the ride's ground rays
// cannot afford. Other shapes go through Bullet's test. A ray that starts
// inside a box does not hit it, as with every other shape.
struct ExactRayCallback : btBroadphaseRayCallback {
  btVector3 from, to;
  btTransform fromT, toT;
  // Held by reference, so it must outlive the walk; its m_closestHitFraction is the shared record
  // of the nearest hit.
  RayCallback& result;

  ExactRayCallback(const btVector3& a, const btVector3& b, RayCallback& r)
      : from(a), to(b), fromT(btQuaternion::getIdentity(), a), toT(btQuaternion::getIdentity(), b), result(r) {
    // The two ends must differ, because normalising divides by the length.
    btVector3 d = (b - a).normalized();
    m_rayDirectionInverse[0] = d[0] == btScalar(0) ? btScalar(BT_LARGE_FLOAT) : btScalar(1) / d[0];
    m_rayDirectionInverse[1] = d[1] == btScalar(0) ? btScalar(BT_LARGE_FLOAT) : btScalar(1) / d[1];
    m_rayDirectionInverse[2] = d[2] == btScalar(0) ? btScalar(BT_LARGE_FLOAT) : btScalar(1) / d[2];
    m_signs[0] = m_rayDirectionInverse[0] < 0;
    m_signs[1] = m_rayDirectionInverse[1] < 0;
    m_signs[2] = m_rayDirectionInverse[2] < 0;
    // The direction has unit length, so this is the ray's length: from y 1 straight down to y -4
    // gives 5. Hits, by contrast, are fractions from 0 to 1.
    m_lambda_max = d.dot(b - a);
  }

  bool process(const btBroadphaseProxy* proxy) override {
    // No hit can be nearer than fraction 0.
    if (result.m_closestHitFraction == btScalar(0)) return false;
    auto* obj = static_cast<btCollisionObject*>(proxy->m_clientObject);
    if (!result.needsCollision(obj->getBroadphaseHandle())) return true;
    const btCollisionShape* shape = obj->getCollisionShape();
    const btTransform& world = obj->getWorldTransform();
    if (shape->getShapeType() == BOX_SHAPE_PROXYTYPE) {
      box(obj, static_cast<const btBoxShape*>(shape), world, -1);
      return true;
    }
    if (shape->isCompound()) {
      auto* cs = static_cast<const btCompoundShape*>(shape);
      // A single child of another shape sends the whole compound to Bullet's test. An empty
      // compound keeps this true and ends without a hit.
      bool allBoxes = true;
      for (int i = 0; i < cs->getNumChildShapes() && allBoxes; ++i)
        allBoxes = cs->getChildShape(i)->getShapeType() == BOX_SHAPE_PROXYTYPE;
      if (allBoxes) {
        for (int i = 0; i < cs->getNumChildShapes(); ++i)
          box(obj, static_cast<const btBoxShape*>(cs->getChildShape(i)), world * cs->getChildTransform(i), i);
        return true;
      }
    }
    btCollisionWorld::rayTestSingle(fromT, toT, obj, shape, world, result);
    return true;
  }

  // Works in the box's own frame, where fractions along the ray are the same as in the world. With
  // half extents of 1 and a ray from y 5 to y -5, the y slab spans 0.4 to 0.6: the hit is at 0.4,
  // on the top face, with normal +y.
  void box(const btCollisionObject* obj, const btBoxShape* b, const btTransform& world, int child) {
    const btVector3 o = world.invXform(from);
    const btVector3 d = world.invXform(to) - o;
    const btVector3 h = b->getHalfExtentsWithMargin();
    btScalar tmin = 0, tmax = 1;
    int axis = -1;
    for (int i = 0; i < 3; ++i) {
      // Parallel to this pair of faces: dividing would blow up, and the ray is either between them
      // all the way or misses.
      if (std::fabs(d[i]) < btScalar(1e-12)) {
        if (o[i] < -h[i] || o[i] > h[i]) return;
        continue;
      }
      btScalar t1 = (-h[i] - o[i]) / d[i], t2 = (h[i] - o[i]) / d[i];
      if (t1 > t2) std::swap(t1, t2);
      // Strictly greater, so a start inside the slab or right on its face does not count as
      // entering through it.
      if (t1 > tmin) {
        tmin = t1;
        axis = i;
      }
      tmax = std::min(tmax, t2);
      if (tmin > tmax) return;
    }
    if (axis < 0 || tmin >= result.m_closestHitFraction) return;  // starts inside, or farther than a hit
    btVector3 n(0, 0, 0);
    n[axis] = d[axis] > 0 ? btScalar(-1) : btScalar(1);
    btCollisionWorld::LocalShapeInfo info;
    info.m_shapePart = -1;
    info.m_triangleIndex = child;
    // The normal is rotated into the world here, hence the true passed on below. info lives on the
    // stack and only has to last for that call.
    btCollisionWorld::LocalRayResult r(obj, child >= 0 ? &info : nullptr, world.getBasis() * n, tmin);
    result.addSingleResult(r, true);
  }
};

// Expects dir at unit length, or distance and point would disagree.
inline RaycastHit makeHit(ColliderNode* c, const Vector3& origin, const Vector3& dir, float distance, const btVector3& n) {
  RaycastHit h;
  h.point = origin + dir * distance;
  h.normal = mo(n).normalized();
  h.distance = distance;
  h.collider = c->collider;
  h.rigidbody = c->attachedTo;
  return h;
}



struct OverlapCallback : btCollisionWorld::ContactResultCallback {
  QueryFilter filter;
  std::vector<Collider*> found;
  explicit OverlapCallback(QueryFilter f) : filter(f) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    return filter.objectOk(static_cast<const btCollisionObject*>(proxy->m_clientObject));
  }
  btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int index0,
                           const btCollisionObjectWrapper* w1, int, int index1) override {
    // Bullet also reports points that are close but still apart; only touching or overlapping ones
    // count.
    if (cp.getDistance() > 0) return 0;
    // One side is the probe (no user index); the other is ours.
    int k0 = w0->getCollisionObject()->getUserIndex();
    const btCollisionObjectWrapper* w = k0 == kBodyObject || k0 == kOwnObject ? w0 : w1;
    const btCollisionShape* s = w->getCollisionShape();
    ColliderNode* c = static_cast<ColliderNode*>(s->getUserPointer());
    if (!c) c = colliderOf(w->getCollisionObject(), w == w0 ? index0 : index1);
    // A pair can yield several contact points, so each collider is listed once.
    if (filter.colliderOk(c) && std::find(found.begin(), found.end(), c->collider) == found.end())
      found.push_back(c->collider);
    return 0;
  }
};

struct SweepCallback : btCollisionWorld::ClosestConvexResultCallback {
  QueryFilter filter;
  // When set, the sweep also obeys the pair rules of collidersInteract, not just the query's
  // filter.
  const ColliderNode* self = nullptr;  // a controller sweeping itself
  btVector3 direction;
  ColliderNode* node = nullptr;
  SweepCallback(QueryFilter f, const btVector3& a, const btVector3& b)
      : btCollisionWorld::ClosestConvexResultCallback(a, b), filter(f), direction((b - a).normalized()) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    if (self && o == self->object) return false;
    return filter.objectOk(o);
  }
  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorldSpace) override {
    int index = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
    if (!r.m_hitCollisionObject->getCollisionShape()->isCompound()) index = -1;
    ColliderNode* c = colliderOf(r.m_hitCollisionObject, index);
    if (!filter.colliderOk(c) || c == self) return m_closestHitFraction;
    if (self && !filter.impl->collidersInteract(self, c)) return m_closestHitFraction;
    btVector3 n = normalInWorldSpace ? r.m_hitNormalLocal
                                     : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    // Surfaces we are already leaving do not stop us.
    if (n.dot(direction) > -1e-4f) return m_closestHitFraction;
    // Only surfaces facing the sweep get here: moving along +x, a wall with normal -x gives -1 and
    // counts, a floor gives 0 and does not.
    node = c;
    // Already in world space; storing it and passing true keeps the base class from rotating it a
    // second time.
    r.m_hitNormalLocal = n;
    return ClosestConvexResultCallback::addSingleResult(r, true);
  }
};


}  // namespace physics_detail
}  // namespace moto
