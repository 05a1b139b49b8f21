// Character controllers: collide and slide.
#include "engine/physics/bullet/QueryCallbacks.h"

namespace moto {
namespace physics_detail {

// ---------------------------------------------------------------- controllers

uint32_t WorldImpl::moveController(ColliderNode& n, CharacterController& cc, const Vector3& motion) {
  flush();
  // Without an object or shape there is nothing to sweep, so the motion is applied in full and no
  // collision is reported.
  if (!n.object || !n.shape) {
    cc.transform().setPosition(cc.transform().position() + motion);
    return CollisionNone;
  }
  // Several moves within one step add to the same touch list; the first move of a new step empties
  // it.
  if (n.touchStep != steps) {
    n.touches.clear();
    n.touchStep = steps;
  }
  const btConvexShape* shape = static_cast<const btConvexShape*>(n.shape);
  const float skin = std::max(cc.skinWidth(), 0.001f);
  // Comparing a unit normal's y with this cosine tests the slope: a 45 degree limit accepts y from
  // about 0.707.
  const float cosSlope = std::cos(clamp(cc.slopeLimit(), 0.0f, 90.0f) * kDeg2Rad);
  const int layer = layerOf(n);
  uint32_t mask = 0;
  for (int b = 0; b < 32; ++b)
    if (layerMatrix[layer] & (1u << b)) mask |= 1u << b;
  QueryFilter filter{this, mask, false};
  uint32_t flags = CollisionNone;

  struct Hit {
    bool hit = false;
    float distance = 0;
    Vector3 normal, point;
    ColliderNode* other = nullptr;
  };
  // Sweeps the unrotated shape and returns the hit distance along `dir`: a fraction of 0.25 over 2
  // units gives 0.5. A distance of zero or less reports no hit.
  auto sweep = [&](const Vector3& from, const Vector3& dir, float dist) {
    Hit h;
    if (dist <= 0) return h;
    btVector3 a = bt(from), b = bt(from + dir * dist);
    SweepCallback cb(filter, a, b);
    cb.self = &n;
    dynamics->convexSweepTest(shape, btTransform(btQuaternion::getIdentity(), a),
                              btTransform(btQuaternion::getIdentity(), b), cb, 0);
    if (cb.node) {
      h.hit = true;
      h.distance = cb.m_closestHitFraction * dist;
      h.normal = mo(cb.m_hitNormalWorld).normalized();
      h.point = mo(cb.m_hitPointWorld);
      h.other = cb.node;
    }
    return h;
  };
  // Keeps one touch per collider, the first one met in the step.
  auto touch = [&](const Hit& h) {
    for (auto& t : n.touches)
      if (t.other == h.other) return;
    n.touches.push_back({h.other, h.point, h.normal});
  };
  auto classify = [&](const Vector3& normal) {
    // The 0.01 floor matters for limits near 90 degrees, where the cosine is about zero and a
    // vertical wall would pass as ground.
    if (normal.y >= cosSlope - 1e-4f && normal.y > 0.01f) return static_cast<uint32_t>(CollisionBelow);
    if (normal.y < -0.7f) return static_cast<uint32_t>(CollisionAbove);
    return static_cast<uint32_t>(CollisionSides);
  };
  // Moves along `m`, sliding along what it meets; horizontal moves slide along
  // steep surfaces without climbing them.
  auto slide = [&](Vector3 pos, Vector3 m, bool horizontal) {
    // At most four surfaces are handled; motion left after that is dropped.
    for (int iter = 0; iter < 4; ++iter) {
      float dist = m.magnitude();
      if (dist < 1e-6f) break;
      Vector3 dir = m / dist;
      Hit h = sweep(pos, dir, dist + skin);
      if (!h.hit) {
        pos += m;
        break;
      }
      // Stops a skin's width short: a hit at 0.5 with skin 0.08 allows 0.42. A surface already
      // nearer than the skin gives zero, not a step back.
      float travel = std::max(0.0f, h.distance - skin);
      pos += dir * travel;
      uint32_t kind = classify(h.normal);
      flags |= kind;
      touch(h);
      Vector3 rest = m - dir * travel;
      Vector3 plane = h.normal;
      if (horizontal && kind != CollisionBelow) {
        plane.y = 0;
        plane = plane.normalized();
        // A normal pointing straight down has no horizontal part to slide along, so the move ends.
        if (plane == Vector3{}) break;
      }
      // Removes the part of the motion that runs into the surface and keeps the part along it.
      rest -= plane * Vector3::dot(rest, plane);
      if (horizontal) rest.y = 0;
      m = rest;
    }
    return pos;
  };

  Vector3 start = cc.transform().position() + cc.center();
  Vector3 pos = start;
  Vector3 horizontal{motion.x, 0, motion.z};
  float vertical = motion.y;
  float up = 0;
  // Lifts the shape before the horizontal move so it can pass over low steps. A ceiling shortens
  // the lift but is not reported in the flags.
  if (horizontal.sqrMagnitude() > 1e-12f && cc.stepOffset() > 0) {
    Hit h = sweep(pos, Vector3::up(), cc.stepOffset() + skin);
    up = h.hit ? std::max(0.0f, h.distance - skin) : cc.stepOffset();
    pos.y += up;
  }
  pos = slide(pos, horizontal, true);
  if (vertical > 0) pos = slide(pos, {0, vertical, 0}, false);
  // The lift is taken back together with any fall: a lift of 0.3 and a vertical motion of -0.1
  // sweep down 0.4.
  float down = up + (vertical < 0 ? -vertical : 0);
  if (down > 0) {
    Hit h = sweep(pos, Vector3::down(), down + skin);
    if (h.hit) {
      float travel = std::max(0.0f, h.distance - skin);
      pos.y -= travel;
      uint32_t kind = classify(h.normal);
      if (kind != CollisionBelow && up > 0) {
        // Perched on the edge of a step: fine if what lies under the middle
        // can be stood on (a steep slope cannot).
        float reach = cc.height() * 0.5f + up + cc.stepOffset() + skin;
        btVector3 from = bt(pos), to = bt(pos + Vector3::down() * reach);
        RayCallback ray(QueryFilter{this, mask, false, &n}, from, to);
        dynamics->rayTest(from, to, ray);
        // Uses the slope under the centre in place of the edge's normal, which may point sideways
        // even on a flat step.
        if (ray.node && ray.normal.normalized().y() >= cosSlope - 1e-4f) kind = CollisionBelow;
      }
      flags |= kind;
      touch(h);
      if (kind != CollisionBelow && vertical < 0) {
        // Too steep to stand on: slide down along it.
        Vector3 rest{0, -(down - travel), 0};
        // With 1 unit left to fall and normal (0.8, 0.6, 0), the remaining motion becomes (0.48,
        // -0.64, 0).
        rest -= h.normal * Vector3::dot(rest, h.normal);
        pos = slide(pos, rest, false);
      }
    } else {
      pos.y -= down;
    }
  }
  // The sweeps track the shape's centre, so the difference is applied to the transform and the
  // centre offset cancels out.
  Vector3 delta = pos - start;
  cc.transform().setPosition(cc.transform().position() + delta);
  placeOwnObject(n);
  return flags;
}


}  // namespace physics_detail
}  // namespace moto
