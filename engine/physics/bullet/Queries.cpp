// Ray casts, sphere casts and overlaps.
#include "engine/physics/bullet/QueryCallbacks.h"

namespace moto {
namespace physics_detail {

// ---------------------------------------------------------------- queries


bool WorldImpl::raycast(const Vector3& origin, const Vector3& direction, RaycastHit* hit, float maxDistance,
                        uint32_t mask, QueryTriggers triggers) {
  // Pending collider changes go in first, so the ray meets the shapes as they now stand.
  flush();
  Vector3 dir = direction.normalized();
  // Written as a negated test so that a NaN distance is refused too; a plain "maxDistance <= 0"
  // would let it through.
  if (dir == Vector3{} || !(maxDistance > 0)) return false;
  // The cap keeps the end point finite when the caller passes an infinite distance. Hit fractions
  // are shares of len, not of maxDistance.
  float len = std::min(maxDistance, kFarAway);
  btVector3 from = bt(origin), to = bt(origin + dir * len);
  RayCallback cb(QueryFilter{this, mask, hitTriggers(triggers)}, from, to);
  ExactRayCallback walk(from, to, cb);
  dynamics->getBroadphase()->rayTest(from, to, walk);
  if (!cb.node) return false;
  // The fraction becomes a distance through len: a hit at 0.25 of a 40 m ray is 10 m away.
  if (hit) *hit = makeHit(cb.node, origin, dir, cb.m_closestHitFraction * len, cb.normal);
  return true;
}

std::vector<RaycastHit> WorldImpl::raycastAll(const Vector3& origin, const Vector3& direction, float maxDistance,
                                              uint32_t mask, QueryTriggers triggers) {
  flush();
  std::vector<RaycastHit> out;
  Vector3 dir = direction.normalized();
  if (dir == Vector3{} || !(maxDistance > 0)) return out;
  float len = std::min(maxDistance, kFarAway);
  btVector3 from = bt(origin), to = bt(origin + dir * len);
  RayCallback cb(QueryFilter{this, mask, hitTriggers(triggers)}, from, to);
  // Must be set before the walk starts. In this mode the closest fraction stays where it is, so
  // farther objects are still tested.
  cb.all = true;
  ExactRayCallback walk(from, to, cb);
  dynamics->getBroadphase()->rayTest(from, to, walk);
  // The map holds one nearest hit per collider in no useful order, hence the sort by distance
  // below.
  for (auto& [c, h] : cb.hits) out.push_back(makeHit(c, origin, dir, h.first * len, h.second));
  std::sort(out.begin(), out.end(), [](const RaycastHit& a, const RaycastHit& b) {
    return a.distance < b.distance;
  });
  return out;
}


std::vector<Collider*> WorldImpl::overlapSphere(const Vector3& c, float r, uint32_t mask, QueryTriggers triggers) {
  flush();
  // A zero or negative radius becomes a tiny sphere, so the shape stays valid and the query acts
  // much like a point test.
  btSphereShape sphere(std::max(r, 1e-4f));
  btCollisionObject probe;
  probe.setCollisionShape(&sphere);
  probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), bt(c)));
  OverlapCallback cb(QueryFilter{this, mask, hitTriggers(triggers)});
  dynamics->contactTest(&probe, cb);
  return cb.found;
}

// The output hit is written only when the cast succeeds. Its distance is how far the sphere's
// centre travels, while its point lies on the touched surface: a sphere of radius 0.5 cast down
// from y 10 onto ground at 0 gives a distance of about 9.5 and a point near y 0.
bool WorldImpl::sphereCast(const Vector3& origin, float radius, const Vector3& direction, RaycastHit& hit,
                           float maxDistance, uint32_t mask, QueryTriggers triggers) {
  flush();
  Vector3 dir = direction.normalized();
  if (dir == Vector3{} || !(maxDistance > 0)) return false;
  float len = std::min(maxDistance, kFarAway);
  btSphereShape sphere(std::max(radius, 1e-4f));
  btVector3 from = bt(origin), to = bt(origin + dir * len);
  SweepCallback cb(QueryFilter{this, mask, hitTriggers(triggers)}, from, to);
  // Both ends have the same rotation, so the sweep is a pure translation.
  dynamics->convexSweepTest(&sphere, btTransform(btQuaternion::getIdentity(), from),
                            btTransform(btQuaternion::getIdentity(), to), cb);
  if (!cb.node) return false;
  hit.point = mo(cb.m_hitPointWorld);
  hit.normal = mo(cb.m_hitNormalWorld).normalized();
  hit.distance = cb.m_closestHitFraction * len;
  hit.collider = cb.node->collider;
  hit.rigidbody = cb.node->attachedTo;
  return true;
}


}  // namespace physics_detail
}  // namespace moto
