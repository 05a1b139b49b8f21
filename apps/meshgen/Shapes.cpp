/*
 * Everything here appends vertices and triangles to a mesh the caller passes in, so several calls
 * can build one part. Most shapes end up in loft: loftZ, tube, tyre and rim turn their parameters
 * into sections for it, and lamp goes through tube. The exceptions are block and mirrorX, which
 * copy finished geometry and shift its indices past the vertices already present. Order matters
 * for mirrorX, since it doubles whatever the mesh holds at that moment. A finished mesh goes to
 * check, which ends the program if validation finds a problem.
 */
#include "Shapes.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/render/Matrix4.h"

namespace meshgen {

using moto::Quaternion;
using moto::Matrix4;

namespace {

constexpr float kPi = 3.14159265358979f;

uint32_t vert(Mesh& m, const Vector3& p) {
  m.positions.push_back(p);
  return static_cast<uint32_t>(m.positions.size() - 1);
}

// The engine's winding: the cross product of the first two edges points out.
void tri(Mesh& m, uint32_t a, uint32_t b, uint32_t c, const Vector3& outward) {
  const Vector3& pa = m.positions[a];
  Vector3 n = Vector3::cross(m.positions[b] - pa, m.positions[c] - pa);
  // A triangle without area has no normal to orient it by, so it is left out. This happens where a
  // section shrinks to a point and neighbouring vertices coincide.
  if (n.sqrMagnitude() < 1e-16f) return;
  if (Vector3::dot(n, outward) < 0) std::swap(b, c);
  m.indices.insert(m.indices.end(), {a, b, c});
}

// The sign is handled apart because std::pow gives NaN for a negative base with a fractional
// exponent.
float sgnPow(float v, float p) { return (v < 0 ? -1.0f : 1.0f) * std::pow(std::fabs(v), p); }

Vector3 point(const Section& s, float a) {
  // With e = 2 the power is 1 and the outline is a plain ellipse. With e = 4 it is 0.5, so at 45
  // degrees the 0.71 of the cosine becomes 0.84 and the corner moves outward.
  const float p = 2.0f / s.e;
  return s.c + s.right * (s.w * sgnPow(std::cos(a), p)) + s.up * (s.h * sgnPow(std::sin(a), p));
}

}  // namespace

void loft(Mesh& m, const std::vector<Section>& secs, int around, bool closed) {
  // The caps below read the second and the second last section, so they rely on this check.
  if (secs.size() < 2) return;
  const uint32_t first = static_cast<uint32_t>(m.positions.size());
  const uint32_t n = static_cast<uint32_t>(around);
  for (const Section& s : secs)
    for (int i = 0; i < around; ++i) vert(m, point(s, 2 * kPi * static_cast<float>(i) / static_cast<float>(around)));
  const size_t rings = secs.size();
  // Three sections make two joins when open and three when closed, the last one wrapping to
  // section 0.
  const size_t joins = closed ? rings : rings - 1;
  for (size_t r = 0; r < joins; ++r) {
    const size_t r2 = (r + 1) % rings;
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t a = first + static_cast<uint32_t>(r) * n + i, b = first + static_cast<uint32_t>(r) * n + (i + 1) % n;
      uint32_t c = first + static_cast<uint32_t>(r2) * n + (i + 1) % n, d = first + static_cast<uint32_t>(r2) * n + i;
      Vector3 mid = (secs[r].c + secs[r2].c) * 0.5f;
      // Measured from the centre line between the two sections, not from the middle of the whole
      // shape, so the inner wall of a ring faces its hole.
      Vector3 out = (m.positions[a] + m.positions[c]) * 0.5f - mid;
      tri(m, a, b, c, out);
      tri(m, a, c, d, out);
    }
  }
  if (closed) return;
  // Flat caps with vertices of their own, so they shade flat.
  for (int end = 0; end < 2; ++end) {
    const Section& s = end ? secs.back() : secs.front();
    const Section& next = end ? secs[rings - 2] : secs[1];
    Vector3 out = s.c - next.c;
    uint32_t centre = vert(m, s.c);
    uint32_t ring = static_cast<uint32_t>(m.positions.size());
    for (int i = 0; i < around; ++i) vert(m, point(s, 2 * kPi * static_cast<float>(i) / static_cast<float>(around)));
    for (uint32_t i = 0; i < n; ++i) tri(m, centre, ring + i, ring + (i + 1) % n, out);
  }
}

void loftZ(Mesh& m, const std::vector<Station>& st, float e, float x, int around) {
  std::vector<Section> secs;
  for (const Station& s : st) secs.push_back({{x, s.y, s.z}, s.w, s.h, e});
  // Sections must face along z: right is x, up is y.
  for (auto& s : secs) {
    s.right = {1, 0, 0};
    s.up = {0, 1, 0};
  }
  loft(m, secs, around);
}

void tube(Mesh& m, const std::vector<Vector3>& path, float r, int around) {
  std::vector<Section> secs;
  for (size_t i = 0; i < path.size(); ++i) {
    // Inner points take the direction from the previous to the next point, which tilts the ring
    // halfway into the bend; the two ends use their single neighbour.
    Vector3 t = (i + 1 < path.size() ? path[i + 1] : path[i]) - (i > 0 ? path[i - 1] : path[i]);
    t = t.normalized();
    // A nearly vertical direction is almost parallel to y and their cross product would vanish, so
    // x serves as the reference there.
    Vector3 ref = std::fabs(t.y) < 0.9f ? Vector3{0, 1, 0} : Vector3{1, 0, 0};
    Vector3 right = Vector3::cross(ref, t).normalized();
    Vector3 up = Vector3::cross(t, right).normalized();
    secs.push_back({path[i], r, r, 2.0f, right, up});
  }
  loft(m, secs, around);
}

void tyre(Mesh& m, float R, float W, float t, int knobs, int segments) {
  std::vector<Section> secs;
  for (int i = 0; i < segments; ++i) {
    float a = 2 * kPi * static_cast<float>(i) / static_cast<float>(segments);
    Vector3 radial{0, std::cos(a), std::sin(a)};
    float h = t * 0.5f;
    if (knobs > 0 && (i * knobs / segments) % 2 == 0) h *= 1.12f;  // tread blocks stand proud
    else if (knobs > 0) h *= 0.92f;
    secs.push_back({radial * (R - t * 0.5f), W * 0.5f, h, 3.0f, {1, 0, 0}, radial});
  }
  loft(m, secs, 12, true);
}

void rim(Mesh& m, float r, float W, int spokes, bool wire, float disc) {
  // The rim's ring, a thin rounded band.
  std::vector<Section> ring;
  const int seg = 36;
  for (int i = 0; i < seg; ++i) {
    float a = 2 * kPi * static_cast<float>(i) / static_cast<float>(seg);
    Vector3 radial{0, std::cos(a), std::sin(a)};
    ring.push_back({radial * r, W * 0.5f, 0.022f, 4.0f, {1, 0, 0}, radial});
  }
  loft(m, ring, 8, true);
  // The hub along the axle.
  tube(m, {{-W * 0.7f, 0, 0}, {W * 0.7f, 0, 0}}, r * 0.2f, 12);
  for (int i = 0; i < spokes; ++i) {
    float a = 2 * kPi * (static_cast<float>(i) + 0.25f) / static_cast<float>(spokes);
    Vector3 radial{0, std::cos(a), std::sin(a)};
    if (wire) {
      // Laced from alternate sides of the hub.
      float side = (i % 2 ? 1.0f : -1.0f) * W * 0.45f;
      // The spoke starts inside the hub (0.18 r against the hub's 0.2 r) and ends within the rim's
      // band, which hides both ends.
      tube(m, {Vector3{side, 0, 0} + radial * (r * 0.18f), radial * (r * 0.97f)}, 0.005f, 4);
    } else {
      Vector3 along = Vector3::cross({1, 0, 0}, radial);
      loft(m, {{radial * (r * 0.18f), 0.018f, 0.03f, 2.5f, {1, 0, 0}, along},
               {radial * (r * 0.98f), 0.012f, 0.018f, 2.5f, {1, 0, 0}, along}}, 8);
    }
  }
  if (disc > 0) tube(m, {{W * 0.55f, 0, 0}, {W * 0.55f + 0.008f, 0, 0}}, disc, 24);
}

void block(Mesh& m, Vector3 c, float hx, float hy, float hz, float pitch) {
  auto b = Mesh::box({2 * hx, 2 * hy, 2 * hz});
  const Matrix4 t = Matrix4::trs(c, Quaternion::euler(pitch, 0, 0), {1, 1, 1});
  const uint32_t base = static_cast<uint32_t>(m.positions.size());
  // Turning and shifting keep the winding, so the box's triangles need no pass through tri.
  for (const Vector3& p : b->positions) m.positions.push_back(t.transformPointAffine(p));
  for (uint32_t i : b->indices) m.indices.push_back(base + i);
}

void lamp(Mesh& m, Vector3 c, Vector3 n, float r, float d, int segments) {
  n = n.normalized();
  tube(m, {c - n * d, c}, r, segments);
}

void mirrorX(Mesh& m) {
  const size_t n = m.positions.size();
  Mesh copy;
  copy.positions = m.positions;
  copy.indices = m.indices;
  for (auto& p : copy.positions) p.x = -p.x;
  // Mirroring turns each triangle inside out; swapping two corners makes it face outward again.
  for (size_t i = 0; i + 2 < copy.indices.size(); i += 3) std::swap(copy.indices[i + 1], copy.indices[i + 2]);
  for (auto& p : copy.positions) m.positions.push_back(p);
  for (uint32_t i : copy.indices) m.indices.push_back(i + static_cast<uint32_t>(n));
}

void check(const Mesh& m, const char* name) {
  std::string problem = m.validate();
  if (!problem.empty()) {
    std::fprintf(stderr, "meshgen: %s: %s\n", name, problem.c_str());
    std::exit(1);
  }
}

}  // namespace meshgen
