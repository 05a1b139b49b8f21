/*
 * Keeps boxes as a centre and half sizes, and tests them against six planes taken from a
 * view-projection matrix. Frustum::fromMatrix derives the planes once, then intersects and
 * intersectsSphere run per object. Both tests reject only what lies wholly outside one plane, so a
 * box near a frustum corner can pass although no part of it is inside.
 */
#pragma once
// Axis-aligned boxes and view frustums, for culling what a camera or a shadow
// cannot see.
#include <algorithm>

#include "engine/core/Math.h"
#include "engine/render/Matrix4.h"

namespace moto {

struct Bounds {
  Vector3 center;
  Vector3 extents;  // half the size on each axis

  Bounds() = default;
  Bounds(const Vector3& c, const Vector3& e) : center(c), extents(e) {}
  static Bounds fromMinMax(const Vector3& lo, const Vector3& hi) { return {(lo + hi) * 0.5f, (hi - lo) * 0.5f}; }

  Vector3 min() const { return center - extents; }
  Vector3 max() const { return center + extents; }
  Vector3 size() const { return extents * 2.0f; }
  // Goes through the corners and back: a box at 0 with extents 1 that takes in x = 4 spans -1..4,
  // so its centre moves to 1.5 and its extents grow to 2.5.
  void encapsulate(const Vector3& p) {
    Vector3 lo = min(), hi = max();
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    *this = fromMinMax(lo, hi);
  }
  void encapsulate(const Bounds& b) {
    encapsulate(b.min());
    encapsulate(b.max());
  }
  bool contains(const Vector3& p) const {
    Vector3 d = p - center;
    return std::abs(d.x) <= extents.x && std::abs(d.y) <= extents.y && std::abs(d.z) <= extents.z;
  }
  // The box that holds this one after an affine transform.
  Bounds transformed(const Matrix4& m) const {
    Vector3 c = m.transformPointAffine(center);
    Vector3 e;
    // Absolute values add up each source axis's reach, whatever its sign. Unit extents turned 45
    // degrees about z reach 0.707 + 0.707 = 1.414 on x.
    for (int r = 0; r < 3; ++r)
      e[r] = std::abs(m.at(r, 0)) * extents.x + std::abs(m.at(r, 1)) * extents.y + std::abs(m.at(r, 2)) * extents.z;
    return {c, e};
  }
};

// Six planes (inward normals) taken from a view-projection matrix.
struct Frustum {
  struct Plane {
    Vector3 n;
    float d = 0;  // inside when dot(n, p) + d >= 0
  };
  Plane planes[6];

  static Frustum fromMatrix(const Matrix4& vp) {
    Frustum f;
    auto row = [&](int r, float out[4]) {
      for (int c = 0; c < 4; ++c) out[c] = vp.at(r, c);
    };
    float r0[4], r1[4], r2[4], r3[4];
    row(0, r0);
    row(1, r1);
    row(2, r2);
    row(3, r3);
    // Clip space keeps -w <= x <= w, so row 3 plus or minus another row is a plane. Unit normals
    // make d a real distance, which intersectsSphere needs to compare with a radius.
    auto set = [&](int i, float s, const float* r) {
      Vector3 n{r3[0] + s * r[0], r3[1] + s * r[1], r3[2] + s * r[2]};
      float d = r3[3] + s * r[3];
      float len = n.magnitude();
      if (len > 1e-12f) {
        n = n / len;
        d /= len;
      }
      f.planes[i] = {n, d};
    };
    set(0, 1, r0);
    set(1, -1, r0);
    set(2, 1, r1);
    set(3, -1, r1);
    set(4, 1, r2);
    set(5, -1, r2);
    return f;
  }
  bool intersects(const Bounds& b) const {
    for (const Plane& p : planes) {
      // The box's half length along the plane normal; the box is outside when its centre lies
      // further than this behind the plane.
      float r = b.extents.x * std::abs(p.n.x) + b.extents.y * std::abs(p.n.y) + b.extents.z * std::abs(p.n.z);
      if (Vector3::dot(p.n, b.center) + p.d < -r) return false;
    }
    return true;
  }
  bool intersectsSphere(const Vector3& c, float radius) const {
    for (const Plane& p : planes)
      if (Vector3::dot(p.n, c) + p.d < -radius) return false;
    return true;
  }
};

}  // namespace moto
