/*
 * Builds triangle meshes from shape formulas or files and keeps their arrays consistent. The shape
 * makers lay down vertices with their normals first, then join them into triangles, and the
 * winding comes from comparing each triangle with those normals. Files take the other route: the
 * raw numbers are size-checked, copied into the arrays and passed through validate(). Both routes
 * end in markChanged(), which fills in normals if their count is off, refits the bounds and raises
 * the version. Code that edits the arrays directly must make that same last call, or bounds and
 * version stay stale.
 */
#include "engine/render/Mesh.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <nlohmann/json.hpp>

#include "engine/core/CharConv.h"
#include "engine/scene/AssetFile.h"
#include "engine/scene/Fields.h"

namespace moto {

namespace {

// 4,194,304 vertices. The binary reader checks both limits before it multiplies, so its largest
// possible length is 251,658,240 bytes, which fits even a 32-bit size_t.
constexpr size_t kMaxVertices = 4u << 20;  // a file claiming more is broken
constexpr size_t kMaxIndices = 12u << 20;

// Appends a triangle wound so that its front faces `outward`.
void addTriangle(Mesh& m, uint32_t a, uint32_t b, uint32_t c, const Vector3& outward) {
  // The cross product points to the triangle's front, and its length is twice the area. The
  // cut-off on the squared length therefore drops triangles of less than about 5e-8 square units.
  const Vector3& pa = m.positions[a];
  Vector3 n = Vector3::cross(m.positions[b] - pa, m.positions[c] - pa);
  if (n.sqrMagnitude() < 1e-14f) return;  // degenerate (a pole of a sphere)
  // Only the sign against `outward` matters, so callers may pass a plain sum of normals without
  // normalizing it. Swapping two corners reverses the winding.
  if (Vector3::dot(n, outward) < 0) std::swap(b, c);
  m.indices.insert(m.indices.end(), {a, b, c});
}

// Returns the index of the new vertex. Pushing to all three arrays together keeps them the same
// length, which joinGrid and markChanged() depend on.
uint32_t addVertex(Mesh& m, const Vector3& p, const Vector3& n, const Vector2& uv) {
  m.positions.push_back(p);
  m.normals.push_back(n);
  m.uvs.push_back(uv);
  return static_cast<uint32_t>(m.positions.size() - 1);
}

// A grid of (rows + 1) x (cols + 1) vertices already added from `first`, row by
// row, joined into quads that face along their vertex normals.
void joinGrid(Mesh& m, uint32_t first, int rows, int cols) {
  // One more vertex than quads in each row: with 24 columns a row holds 25, so the vertex below
  // index 3 is 28.
  const uint32_t stride = static_cast<uint32_t>(cols + 1);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      // The quad's corners are a, b in this row and d, e in the next, split along a-e. With one
      // row and one column from 0 this gives a=0, b=1, d=2, e=3 and the triangles 0,1,3 and 0,3,2,
      // each possibly turned by addTriangle.
      uint32_t a = first + static_cast<uint32_t>(r) * stride + static_cast<uint32_t>(c);
      uint32_t b = a + 1, d = a + stride, e = d + 1;
      addTriangle(m, a, b, e, m.normals[a] + m.normals[b] + m.normals[e]);
      addTriangle(m, a, e, d, m.normals[a] + m.normals[e] + m.normals[d]);
    }
}

// A flat disc of `segments` around y at height y, facing `up` (+1) or down (-1).
void addDisc(Mesh& m, float radius, float y, float up, int segments) {
  Vector3 n{0, up, 0};
  // The disc gets vertices of its own instead of sharing those of a side wall, because its normal
  // differs and the rim has to stay a hard edge.
  uint32_t centre = addVertex(m, {0, y, 0}, n, {0.5f, 0.5f});
  uint32_t first = static_cast<uint32_t>(m.positions.size());
  // Runs to `segments` inclusive: the last rim vertex sits on the first, so the fan below can use
  // i + 1 without wrapping round.
  for (int i = 0; i <= segments; ++i) {
    float a = 2 * kPi * static_cast<float>(i) / static_cast<float>(segments);
    float x = std::cos(a), z = std::sin(a);
    addVertex(m, {x * radius, y, z * radius}, n, {0.5f + x * 0.5f, 0.5f + z * 0.5f});
  }
  for (int i = 0; i < segments; ++i) addTriangle(m, centre, first + static_cast<uint32_t>(i), first + static_cast<uint32_t>(i) + 1, n);
}

// Last step of each shape maker. The name is set here, and builtIn() later replaces it with the
// full description.
std::shared_ptr<Mesh> finish(std::shared_ptr<Mesh> m, std::string name) {
  m->name = std::move(name);
  m->markChanged();
  return m;
}

// Limits a count to lo..256, whatever the caller asks for: a sphere of 1000 segments is built with
// 256, one of 1 segment with 4.
int clampSegments(int s, int lo) { return s < lo ? lo : (s > 256 ? 256 : s); }

}  // namespace

// Normals are rebuilt whenever their count differs from the positions, not just when there are
// none. Normals of the right count are kept as they are, so after moving vertices call
// recalculateNormals() first if the shading should follow.
void Mesh::markChanged() {
  if (normals.size() != positions.size()) recalculateNormals();
  // The box is grown from positions[0], so a mesh without vertices needs this separate case.
  if (positions.empty()) {
    bounds_ = {};
  } else {
    Vector3 lo = positions[0], hi = positions[0];
    for (const Vector3& p : positions) {
      lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
      hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    bounds_ = Bounds::fromMinMax(lo, hi);
  }
  // Goes up on every call, even when nothing differs, so a holder of an older number can tell that
  // the mesh was touched.
  ++version_;
}

// Adds each triangle's cross product to its three corners and normalizes at the end. As the
// products are not normalized first, a triangle of twice the area pulls twice as hard on a shared
// vertex.
void Mesh::recalculateNormals() {
  normals.assign(positions.size(), Vector3{});
  for (size_t i = 0; i + 2 < indices.size(); i += 3) {
    uint32_t a = indices[i], b = indices[i + 1], c = indices[i + 2];
    // This can run on arrays that validate() has not seen, so a triangle with an index past the
    // end is skipped rather than read.
    if (a >= positions.size() || b >= positions.size() || c >= positions.size()) continue;
    Vector3 n = Vector3::cross(positions[b] - positions[a], positions[c] - positions[a]);
    normals[a] += n;
    normals[b] += n;
    normals[c] += n;
  }
  for (Vector3& n : normals) {
    Vector3 u = n.normalized();
    // A vertex that no triangle uses, or whose triangles cancel out, has no direction of its own
    // and gets straight up, so that no normal is left at zero length.
    n = u.sqrMagnitude() > 0 ? u : Vector3::up();
  }
}

// Stops at the first problem found. Normals, uvs, colours and skin may each be empty, but if
// present they need exactly one entry per position. Both file readers call this before
// markChanged().
std::string Mesh::validate() const {
  const size_t n = positions.size();
  if (n > kMaxVertices) return "too many vertices";
  if (!normals.empty() && normals.size() != n) return "normals don't match the positions";
  if (!uvs.empty() && uvs.size() != n) return "uvs don't match the positions";
  if (!colors.empty() && colors.size() != n) return "colors don't match the positions";
  if (indices.size() % 3 != 0) return "indices are not whole triangles";
  for (uint32_t i : indices)
    if (i >= n) return "index " + std::to_string(i) + " is past the " + std::to_string(n) + " vertices";
  for (const Vector3& p : positions)
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return "a position is not a finite number";
  if (!skin.empty()) {
    if (skin.size() != n) return "bone weights don't match the positions";
    if (bindPoses.empty() || bindPoses.size() > kMaxBones)
      return "a skinned mesh needs 1 to " + std::to_string(kMaxBones) + " bind poses";
    if (boneNames.size() != bindPoses.size()) return "bone names don't match the bind poses";
    for (const auto& w : skin)
      for (int k = 0; k < 4; ++k) {
        // An index with zero weight has no influence, so unused slots may hold any number.
        if (w.weight[k] != 0 && w.index[k] >= bindPoses.size())
          return "bone index " + std::to_string(w.index[k]) + " is past the " + std::to_string(bindPoses.size()) + " bones";
        if (!std::isfinite(w.weight[k]) || w.weight[k] < 0) return "a bone weight is negative or not a number";
      }
  }
  return {};
}

void Mesh::append(const Mesh& o, const Matrix4& m) {
  // Taken before any vertex is added: the other mesh's index 0 becomes this one's old vertex
  // count.
  const uint32_t base = static_cast<uint32_t>(positions.size());
  const bool hadColors = !colors.empty();
  // Colours are one per position or none at all. If only the other mesh has them, the vertices
  // already here are filled with white, which leaves a multiplied colour unchanged.
  if (!hadColors && !o.colors.empty()) colors.assign(positions.size(), Color::white());
  // Normals need the inverse transpose to stay perpendicular under uneven scaling. With a scale of
  // (2,1,1) the normal (1,1,0) becomes (0.5,1,0) before it is normalized, while the plain matrix
  // would tilt it the wrong way to (2,1,0).
  Matrix4 nm = m.inverse().transposed();
  for (size_t i = 0; i < o.positions.size(); ++i) {
    positions.push_back(m.transformPointAffine(o.positions[i]));
    normals.push_back(i < o.normals.size() ? nm.transformDirection(o.normals[i]).normalized() : Vector3::up());
    uvs.push_back(i < o.uvs.size() ? o.uvs[i] : Vector2{});
    if (!colors.empty()) colors.push_back(i < o.colors.size() ? o.colors[i] : Color::white());
  }
  // A mirroring transform turns the winding inside out.
  float det = m.at(0, 0) * (m.at(1, 1) * m.at(2, 2) - m.at(1, 2) * m.at(2, 1)) -
              m.at(0, 1) * (m.at(1, 0) * m.at(2, 2) - m.at(1, 2) * m.at(2, 0)) +
              m.at(0, 2) * (m.at(1, 0) * m.at(2, 1) - m.at(1, 1) * m.at(2, 0));
  for (size_t i = 0; i + 2 < o.indices.size(); i += 3) {
    uint32_t a = base + o.indices[i], b = base + o.indices[i + 1], c = base + o.indices[i + 2];
    // A scale of (-1,1,1) has determinant -1. Swapping two corners there restores the front side.
    if (det < 0) std::swap(b, c);
    indices.insert(indices.end(), {a, b, c});
  }
  markChanged();
}

// ---------------------------------------------------------------- shapes

std::shared_ptr<Mesh> Mesh::box(const Vector3& size) {
  auto m = std::make_shared<Mesh>();
  // Half the size, because the corners below are built in a cube from -1 to 1 and then scaled.
  Vector3 h = size * 0.5f;
  struct Face {
    Vector3 n, u, v;
  };
  // Each face has its outward normal and the two directions in which its texture's u and v grow.
  // The signs of u and v don't decide the winding, since joinGrid takes that from the normal.
  const Face faces[] = {{{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},  {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
                        {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}},
                        {{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}}, {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}}};
  // Four vertices per face, 24 in all: a corner shared by three faces would need three normals at
  // once.
  for (const Face& f : faces) {
    uint32_t first = static_cast<uint32_t>(m->positions.size());
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 2; ++i) {
        float su = i ? 1.0f : -1.0f, sv = j ? 1.0f : -1.0f;
        // For size (2,1,3), h is (1,0.5,1.5). The first corner of the +x face is (1,-1,-1) before
        // scaling and (1,-0.5,-1.5) after.
        Vector3 p = Vector3::scale(f.n + f.u * su + f.v * sv, h);
        addVertex(*m, p, f.n, {static_cast<float>(i), static_cast<float>(j)});
      }
    joinGrid(*m, first, 1, 1);
  }
  return finish(m, "Box");
}

std::shared_ptr<Mesh> Mesh::sphere(float radius, int segments) {
  auto m = std::make_shared<Mesh>();
  segments = clampSegments(segments, 4);
  // Half as many rings as segments, as a ring step covers 180 degrees and a segment step 360. The
  // default 24 segments give 12 rings, which is 13 rows of 25 vertices.
  const int rings = std::max(2, segments / 2);
  for (int r = 0; r <= rings; ++r) {
    float theta = kPi * static_cast<float>(r) / static_cast<float>(rings);
    // The first and last vertex of a row share a place but not a u (0 and 1). Without the repeat,
    // the last column would squeeze the whole texture backwards into one strip.
    for (int s = 0; s <= segments; ++s) {
      float phi = 2 * kPi * static_cast<float>(s) / static_cast<float>(segments);
      Vector3 n{std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)};
      addVertex(*m, n * radius, n,
                {static_cast<float>(s) / static_cast<float>(segments), 1.0f - static_cast<float>(r) / static_cast<float>(rings)});
    }
  }
  // The pole rows are single points repeated, so one triangle of each quad there has no area and
  // addTriangle drops it.
  joinGrid(*m, 0, rings, segments);
  return finish(m, "Sphere");
}

std::shared_ptr<Mesh> Mesh::cylinder(float radius, float height, int segments) {
  auto m = std::make_shared<Mesh>();
  segments = clampSegments(segments, 3);
  const float h = height * 0.5f;
  for (int r = 0; r <= 1; ++r)
    for (int s = 0; s <= segments; ++s) {
      float a = 2 * kPi * static_cast<float>(s) / static_cast<float>(segments);
      // Side normals have no y part. The caps added below bring their own vertices, so the light
      // breaks sharply at the rim.
      Vector3 n{std::cos(a), 0, std::sin(a)};
      addVertex(*m, {n.x * radius, r ? h : -h, n.z * radius}, n,
                {static_cast<float>(s) / static_cast<float>(segments), static_cast<float>(r)});
    }
  joinGrid(*m, 0, 1, segments);
  addDisc(*m, radius, h, 1, segments);
  addDisc(*m, radius, -h, -1, segments);
  return finish(m, "Cylinder");
}

std::shared_ptr<Mesh> Mesh::capsule(float radius, float height, int segments) {
  auto m = std::make_shared<Mesh>();
  segments = clampSegments(segments, 4);
  const int half = std::max(2, segments / 4);  // rings per round end
  // Half the length of the straight part. If the height is no more than twice the radius this is 0
  // and the result is a sphere of that radius, taller than the height asked for.
  const float straight = std::max(0.0f, height * 0.5f - radius);
  // Counts vertex rows over both ends. With 24 segments, half is 6, so there are 14 rows and
  // joinGrid gets 13 quad rows.
  int rows = 0;
  for (int end = 0; end < 2; ++end)
    for (int r = 0; r <= half; ++r, ++rows) {
      // Upper end: theta 0..90 degrees; lower end: 90..180.
      float theta = kPi * 0.5f * (static_cast<float>(r) / static_cast<float>(half) + static_cast<float>(end));
      // The equator row is made twice, once for each end, moved up and down by the straight part.
      // The quads between those two rows form the side wall; when `straight` is 0 they have no
      // area and are dropped.
      float offset = end == 0 ? straight : -straight;
      for (int s = 0; s <= segments; ++s) {
        float phi = 2 * kPi * static_cast<float>(s) / static_cast<float>(segments);
        Vector3 n{std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)};
        Vector3 p = n * radius + Vector3{0, offset, 0};
        // v follows the height, not the angle, so the texture is not stretched on the straight
        // part. At radius 0.5 and height 2 the top is at y = 1, giving v = 1. The lower bound on
        // the height avoids a division by zero.
        addVertex(*m, p, n, {static_cast<float>(s) / static_cast<float>(segments), 0.5f + p.y / std::max(height, 1e-4f)});
      }
    }
  joinGrid(*m, 0, rows - 1, segments);
  return finish(m, "Capsule");
}

std::shared_ptr<Mesh> Mesh::plane(float width, float depth, int subdivisions) {
  auto m = std::make_shared<Mesh>();
  // At least one subdivision, since the count is a divisor below.
  subdivisions = clampSegments(subdivisions, 1);
  for (int j = 0; j <= subdivisions; ++j)
    for (int i = 0; i <= subdivisions; ++i) {
      float u = static_cast<float>(i) / static_cast<float>(subdivisions);
      float v = static_cast<float>(j) / static_cast<float>(subdivisions);
      addVertex(*m, {(u - 0.5f) * width, 0, (v - 0.5f) * depth}, Vector3::up(), {u, v});
    }
  joinGrid(*m, 0, subdivisions, subdivisions);
  return finish(m, "Plane");
}

std::shared_ptr<Mesh> Mesh::quad(float width, float height) {
  // One-sided: all normals point to -z, so joinGrid winds both triangles to face that way.
  auto m = std::make_shared<Mesh>();
  for (int j = 0; j <= 1; ++j)
    for (int i = 0; i <= 1; ++i)
      addVertex(*m, {(static_cast<float>(i) - 0.5f) * width, (static_cast<float>(j) - 0.5f) * height, 0},
                Vector3::back(), {static_cast<float>(i), static_cast<float>(j)});
  joinGrid(*m, 0, 1, 1);
  return finish(m, "Quad");
}

std::shared_ptr<Mesh> Mesh::torus(float majorRadius, float minorRadius, int segments, int sides) {
  auto m = std::make_shared<Mesh>();
  segments = clampSegments(segments, 3);
  sides = clampSegments(sides, 3);
  for (int s = 0; s <= segments; ++s) {
    float a = 2 * kPi * static_cast<float>(s) / static_cast<float>(segments);
    // Direction from the middle to the tube's centre at this angle. The tube's circle is then
    // drawn in the plane of this direction and y.
    Vector3 ring{std::cos(a), 0, std::sin(a)};
    for (int t = 0; t <= sides; ++t) {
      float b = 2 * kPi * static_cast<float>(t) / static_cast<float>(sides);
      // Both parts are perpendicular and of unit length, so the sum is a unit normal already.
      Vector3 n = ring * std::cos(b) + Vector3{0, std::sin(b), 0};
      addVertex(*m, ring * majorRadius + n * minorRadius, n,
                {static_cast<float>(s) / static_cast<float>(segments), static_cast<float>(t) / static_cast<float>(sides)});
    }
  }
  joinGrid(*m, 0, segments, sides);
  return finish(m, "Torus");
}

std::shared_ptr<Mesh> Mesh::wheel(float radius, float width, int segments) {
  auto m = std::make_shared<Mesh>();
  // Half the width, but capped at 0.45 of the radius so that a wide, small wheel keeps a hole for
  // the disc. By default min(0.06, 0.1485) = 0.06; the ring radius is then 0.27 and the outer edge
  // 0.27 + 0.06 = 0.33.
  const float tube = std::min(width * 0.5f, radius * 0.45f);
  // Turned so that the ring's axis (y) becomes the axle (x).
  Matrix4 toAxle = Matrix4::rotation(Quaternion::angleAxis(90, Vector3::forward()));
  m->append(*torus(radius - tube, tube, segments, 12), toAxle);
  // A disc that fills the ring up to the tube's centre line, so its edge is hidden inside the
  // tyre.
  m->append(*cylinder(radius - tube, width * 0.35f, segments), toAxle);
  m->append(*cylinder(radius * 0.18f, width * 0.9f, 12), toAxle);  // the hub
  return finish(m, "Wheel");
}

std::shared_ptr<Mesh> Mesh::cone(float radius, float height, int segments) {
  auto m = std::make_shared<Mesh>();
  segments = clampSegments(segments, 3);
  // The side runs from (radius, 0) to (0, height), and (1, radius/height) is perpendicular to it.
  // For radius 0.5 and height 1 the normal's y part is 0.5 before normalizing.
  const float slope = radius / std::max(height, 1e-4f);
  for (int r = 0; r <= 1; ++r)
    for (int s = 0; s <= segments; ++s) {
      float a = 2 * kPi * static_cast<float>(s) / static_cast<float>(segments);
      Vector3 n = Vector3{std::cos(a), slope, std::sin(a)}.normalized();
      // The tip is stored once per segment, since each copy needs the normal and u of its own
      // direction.
      float rr = r ? 0.0f : radius;
      addVertex(*m, {std::cos(a) * rr, r ? height : 0.0f, std::sin(a) * rr}, n,
                {static_cast<float>(s) / static_cast<float>(segments), static_cast<float>(r)});
    }
  // The tip row is one point repeated; its quads reduce to single triangles.
  const uint32_t stride = static_cast<uint32_t>(segments + 1);
  for (int s = 0; s < segments; ++s) {
    uint32_t a = static_cast<uint32_t>(s), b = a + 1, t = a + stride;
    // `t` is the copy of the tip straight above a. One triangle per segment is enough, as the
    // other half of each quad would have no area.
    addTriangle(*m, a, b, t, m->normals[a] + m->normals[b]);
  }
  addDisc(*m, radius, 0, -1, segments);
  return finish(m, "Cone");
}

// ---------------------------------------------------------------- names

std::shared_ptr<Mesh> Mesh::builtIn(std::string_view description, std::string& error) {
  std::string_view name = description;
  std::vector<float> args;
  if (auto open = description.find('('); open != std::string_view::npos) {
    if (description.back() != ')') {
      error = "'" + std::string(description) + "' lacks its closing parenthesis";
      return nullptr;
    }
    name = description.substr(0, open);
    // The 2 takes off both parentheses: "Box(2,1,3)" leaves "2,1,3". Empty parentheses leave
    // nothing, and all defaults apply.
    std::string_view rest = description.substr(open + 1, description.size() - open - 2);
    while (!rest.empty()) {
      while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
      auto comma = rest.find(',');
      std::string_view item = rest.substr(0, comma);
      while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
      float v = 0;
      auto [ptr, ec] = fromChars(item.data(), item.data() + item.size(), v);
      // The number has to use up the whole item, so "2m" is refused, and so is the empty item in
      // "2,,3".
      if (ec != std::errc() || ptr != item.data() + item.size() || !std::isfinite(v) || v <= 0) {
        error = "'" + std::string(description) + "': '" + std::string(item) + "' is not a positive number";
        return nullptr;
      }
      args.push_back(v);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  auto arg = [&](size_t i, float def) { return i < args.size() ? args[i] : def; };
  // Segment counts are whole numbers of a sane size; converting a larger
  // float to int would be undefined.
  constexpr float kMostSegments = 1024;
  // The lambda can't leave builtIn() itself, so it notes the bad count and returns the default.
  // The mesh is still built with that and thrown away at the check after the chain.
  bool badCount = false;
  auto count = [&](size_t i, int def) {
    if (i >= args.size()) return def;
    if (!(args[i] >= 1 && args[i] <= kMostSegments)) {
      badCount = true;
      return def;
    }
    return static_cast<int>(args[i]);
  };
  auto tooMany = [&](size_t most) {
    if (args.size() <= most) return false;
    error = "'" + std::string(description) + "' takes at most " + std::to_string(most) + " numbers";
    return true;
  };
  std::shared_ptr<Mesh> m;
  if (name == "Box") {
    if (tooMany(3)) return nullptr;
    float x = arg(0, 1);
    // One number makes a cube, while two leave the depth at 1: "Box(2)" is 2 x 2 x 2 and
    // "Box(2,1)" is 2 x 1 x 1.
    m = box({x, arg(1, x), arg(2, args.size() == 1 ? x : 1.0f)});
  } else if (name == "Sphere") {
    if (tooMany(2)) return nullptr;
    m = sphere(arg(0, 0.5f), count(1, 24));
  } else if (name == "Cylinder") {
    if (tooMany(3)) return nullptr;
    m = cylinder(arg(0, 0.5f), arg(1, 2), count(2, 24));
  } else if (name == "Capsule") {
    if (tooMany(3)) return nullptr;
    m = capsule(arg(0, 0.5f), arg(1, 2), count(2, 24));
  } else if (name == "Plane") {
    if (tooMany(3)) return nullptr;
    float w = arg(0, 10);
    m = plane(w, arg(1, w), count(2, 1));
  } else if (name == "Quad") {
    if (tooMany(2)) return nullptr;
    float w = arg(0, 1);
    m = quad(w, arg(1, w));
  } else if (name == "Torus") {
    if (tooMany(4)) return nullptr;
    m = torus(arg(0, 0.5f), arg(1, 0.15f), count(2, 32), count(3, 12));
  } else if (name == "Wheel") {
    if (tooMany(3)) return nullptr;
    m = wheel(arg(0, 0.33f), arg(1, 0.12f), count(2, 32));
  } else if (name == "Cone") {
    if (tooMany(3)) return nullptr;
    m = cone(arg(0, 0.5f), arg(1, 1), count(2, 24));
  } else {
    error = "there is no built-in mesh '" + std::string(name) + "'";
    return nullptr;
  }
  if (badCount) {
    error = "'" + std::string(description) + "': a segment count is a whole number from 1 to 1024";
    return nullptr;
  }
  // Keeps the full text with its numbers, so that two boxes of different sizes have different
  // names.
  m->name = std::string(description);
  return m;
}

// ---------------------------------------------------------------- files

void Mesh::reflect(Fields& f) {
  // Files hold flat lists of numbers; the mesh keeps vectors.
  std::vector<float> p, n, t, c, bp, bw;
  std::vector<int> ix, bi;
  // When writing, the flat lists are filled before the fields are visited. When reading, they
  // start empty and the fields fill them.
  if (!f.reading()) {
    for (auto& v : positions) p.insert(p.end(), {v.x, v.y, v.z});
    for (auto& v : normals) n.insert(n.end(), {v.x, v.y, v.z});
    for (auto& v : uvs) t.insert(t.end(), {v.x, v.y});
    for (auto& v : colors) c.insert(c.end(), {v.r, v.g, v.b, v.a});
    ix.assign(indices.begin(), indices.end());
    for (auto& m : bindPoses) bp.insert(bp.end(), std::begin(m.m), std::end(m.m));
    for (auto& w : skin)
      for (int k = 0; k < 4; ++k) {
        bi.push_back(w.index[k]);
        bw.push_back(w.weight[k]);
      }
  }
  f("positions", p, field::required | field::range(-1e6, 1e6));
  // Unit vectors, with room for rounding.
  f("normals", n, field::range(-1.001, 1.001));
  f("uvs", t, field::range(-1e4, 1e4));
  f("colors", c, field::range(0, 1));
  f("indices", ix, field::range(0, INT32_MAX));
  f("boneNames", boneNames);
  f("bindPoses", bp, field::range(-1e6, 1e6));
  f("boneIndices", bi, field::range(0, 65534));
  f("boneWeights", bw, field::range(0, 1));
  if (!f.reading()) return;

  // Checks that a list divides evenly before it is cut up: seven numbers in "positions" are
  // refused, as the loops below would silently drop the seventh.
  auto per = [&](const char* field, const std::vector<float>& v, size_t k) {
    if (v.size() % k != 0 || v.size() / k > kMaxVertices)
      f.fail(field, "must hold " + std::to_string(k) + " numbers per vertex");
  };
  per("positions", p, 3);
  per("normals", n, 3);
  per("uvs", t, 2);
  per("colors", c, 4);
  if (ix.size() > kMaxIndices) f.fail("indices", "holds too many vertex numbers");
  // Reading replaces the old contents. boneNames is not cleared here because the field call above
  // has already read into it.
  positions.clear();
  normals.clear();
  uvs.clear();
  colors.clear();
  skin.clear();
  bindPoses.clear();
  for (size_t i = 0; i + 2 < p.size(); i += 3) positions.push_back({p[i], p[i + 1], p[i + 2]});
  for (size_t i = 0; i + 2 < n.size(); i += 3) normals.push_back({n[i], n[i + 1], n[i + 2]});
  for (size_t i = 0; i + 1 < t.size(); i += 2) uvs.push_back({t[i], t[i + 1]});
  for (size_t i = 0; i + 3 < c.size(); i += 4) colors.push_back({c[i], c[i + 1], c[i + 2], c[i + 3]});
  indices.assign(ix.begin(), ix.end());
  // Any one of the four skin fields makes this a skinned mesh, and then the weights, indices and
  // bind poses must all be there in matching numbers.
  if (!bw.empty() || !bi.empty() || !bp.empty() || !boneNames.empty()) {
    if (bw.size() != bi.size() || bw.size() != positions.size() * 4)
      f.fail("boneWeights", "'boneWeights' and 'boneIndices' need four numbers for every vertex");
    if (bp.size() % 16 != 0 || bp.empty() || bp.size() / 16 > kMaxBones)
      f.fail("bindPoses", "must hold 16 numbers for each of 1 to " + std::to_string(kMaxBones) + " bones");
    for (size_t b = 0; b < bp.size(); b += 16) {
      Matrix4 m;
      std::copy(bp.begin() + static_cast<std::ptrdiff_t>(b), bp.begin() + static_cast<std::ptrdiff_t>(b + 16), m.m);
      bindPoses.push_back(m);
    }
    for (size_t i = 0; i < positions.size(); ++i) {
      BoneWeights w;
      float sum = 0;
      for (int k = 0; k < 4; ++k) {
        // The field range ends at 65534, so the value fits in 16 bits. Whether that bone exists is
        // left to validate().
        w.index[k] = static_cast<uint16_t>(bi[i * 4 + static_cast<size_t>(k)]);
        w.weight[k] = bw[i * 4 + static_cast<size_t>(k)];
        sum += w.weight[k];
      }
      // Weights that don't add up to one would shrink the vertex towards the
      // origin (left alone when they do, so that reading again changes nothing).
      if (sum > 0 && std::fabs(sum - 1) > 1e-5f)
        for (float& x : w.weight) x /= sum;
      skin.push_back(w);
    }
  }
  // Has to come before markChanged(), so that bounds and normals are worked out from arrays known
  // to agree.
  if (std::string e = validate(); !e.empty()) f.fail(nullptr, e);
  markChanged();
}

// Turns exceptions from parsing or from reflect() into `error` and null. On success reflect() has
// already called markChanged(), so the mesh is complete.
std::shared_ptr<Mesh> Mesh::fromJson(std::string_view text, std::string& error, const std::string& name) {
  auto m = std::make_shared<Mesh>();
  m->name = name;
  try {
    readAssetJson(text, "meshes/" + name + ".json", name, [&](Fields& f) { m->reflect(f); });
  } catch (const std::exception& e) {
    error = e.what();
    return nullptr;
  }
  return m;
}

// Writes the arrays directly instead of going through reflect(), so the field names here must be
// kept the same as there. Optional lists are left out when empty, except normals, which become an
// empty list.
std::string Mesh::toJson() const {
  nlohmann::json j;
  // The references stay valid while more keys are added, because nlohmann::json keeps its objects
  // in a std::map by default.
  auto& p = j["positions"] = nlohmann::json::array();
  for (auto& v : positions) p.insert(p.end(), {v.x, v.y, v.z});
  auto& n = j["normals"] = nlohmann::json::array();
  for (auto& v : normals) n.insert(n.end(), {v.x, v.y, v.z});
  if (!uvs.empty()) {
    auto& t = j["uvs"] = nlohmann::json::array();
    for (auto& v : uvs) t.insert(t.end(), {v.x, v.y});
  }
  if (!colors.empty()) {
    auto& c = j["colors"] = nlohmann::json::array();
    for (auto& v : colors) c.insert(c.end(), {v.r, v.g, v.b, v.a});
  }
  j["indices"] = indices;
  if (!skin.empty()) {
    j["boneNames"] = boneNames;
    auto& bp = j["bindPoses"] = nlohmann::json::array();
    for (auto& mat : bindPoses)
      for (float v : mat.m) bp.push_back(v);
    auto& bi = j["boneIndices"] = nlohmann::json::array();
    auto& bw = j["boneWeights"] = nlohmann::json::array();
    for (auto& w : skin)
      for (int k = 0; k < 4; ++k) {
        bi.push_back(w.index[k]);
        bw.push_back(w.weight[k]);
      }
  }
  return j.dump();
}

namespace {
// Bits of the flags word in the file header, added together: 3 means normals and uvs. They are
// stored in files, so changing a value would make existing files read wrongly.
constexpr uint32_t kHasNormals = 1, kHasUvs = 2, kHasColors = 4;

// A cursor over bytes it does not own, so the vector must outlive it. `at` never passes the end,
// which keeps b.size() - at from wrapping. A read that doesn't fit returns false and leaves the
// cursor where it was.
struct Reader {
  const std::vector<uint8_t>& b;
  size_t at = 0;
  bool u32(uint32_t& v) {
    if (b.size() - at < 4) return false;
    // Each byte is widened before shifting. Otherwise it would become a signed int, and a high
    // byte of 128 or more would shift into the sign bit.
    v = static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 | static_cast<uint32_t>(b[at + 2]) << 16 |
        static_cast<uint32_t>(b[at + 3]) << 24;
    at += 4;
    return true;
  }
  bool f32(float& v) {
    uint32_t u;
    if (!u32(u)) return false;
    // Copies the bits. A cast would convert the number, and reading through a float pointer would
    // break the aliasing rules.
    std::memcpy(&v, &u, 4);
    return true;
  }
  // A whole array of little-endian floats (or u32s) at once, where the host
  // lays T out as that many of them; otherwise one value at a time.
  template <class T, class Each>
  void array(std::vector<T>& out, size_t count, size_t valuesEach, Each each) {
    out.resize(count);
    if constexpr (std::endian::native == std::endian::little && std::is_trivially_copyable_v<T>) {
      // The size test makes sure that T has no padding or extra members, so that its memory
      // matches the file value for value.
      if (sizeof(T) == valuesEach * 4 && b.size() - at >= count * sizeof(T)) {
        if (count) std::memcpy(out.data(), b.data() + at, count * sizeof(T));
        at += count * sizeof(T);
        return;
      }
    }
    // Results of the single reads are not looked at here. fromBinary() has compared the file's
    // length with its counts beforehand.
    for (auto& v : out) each(v);
  }
};

void putU32(std::vector<uint8_t>& out, uint32_t v) {
  // Lowest byte first on any host: 1 is written as 1, 0, 0, 0.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void putF32(std::vector<uint8_t>& out, float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  putU32(out, u);
}
}  // namespace

// Checks the header, then the counts, then the total length, and allocates only after that, so a
// short file with huge counts can't ask for a huge block of memory.
std::shared_ptr<Mesh> Mesh::fromBinary(const std::vector<uint8_t>& bytes, std::string& error) {
  // The header is 20 bytes: four letters and four 32-bit numbers. With that known, the four reads
  // below can't run out of data.
  if (bytes.size() < 20 || std::memcmp(bytes.data(), "MMSH", 4) != 0) {
    error = "not a mesh file (no MMSH header)";
    return nullptr;
  }
  Reader r{bytes, 4};
  uint32_t version = 0, nv = 0, ni = 0, flags = 0;
  r.u32(version);
  r.u32(nv);
  r.u32(ni);
  r.u32(flags);
  if (version != 1) {
    error = "mesh file version " + std::to_string(version) + " is not one this game reads";
    return nullptr;
  }
  if (nv > kMaxVertices || ni > kMaxIndices) {
    error = "the mesh file claims more vertices or indices than a mesh may have";
    return nullptr;
  }
  // Number of 32-bit values per vertex. With normals and uvs it is 3 + 3 + 2 = 8, so 4 vertices
  // and 6 indices take (4 * 8 + 6) * 4 = 152 bytes after the header.
  size_t perVertex = 3 + (flags & kHasNormals ? 3 : 0) + (flags & kHasUvs ? 2 : 0) + (flags & kHasColors ? 4 : 0);
  if (bytes.size() - 20 != (static_cast<size_t>(nv) * perVertex + ni) * 4) {
    error = "the mesh file's length doesn't match its counts";
    return nullptr;
  }
  auto m = std::make_shared<Mesh>();
  // The arrays carry no labels in the file, so this order (positions, normals, uvs, colours,
  // indices) has to match toBinary().
  r.array(m->positions, nv, 3, [&r](Vector3& p) { r.f32(p.x), r.f32(p.y), r.f32(p.z); });
  if (flags & kHasNormals) r.array(m->normals, nv, 3, [&r](Vector3& n) { r.f32(n.x), r.f32(n.y), r.f32(n.z); });
  if (flags & kHasUvs) r.array(m->uvs, nv, 2, [&r](Vector2& t) { r.f32(t.x), r.f32(t.y); });
  if (flags & kHasColors)
    r.array(m->colors, nv, 4, [&r](Color& c) { r.f32(c.r), r.f32(c.g), r.f32(c.b), r.f32(c.a); });
  r.array(m->indices, ni, 1, [&r](uint32_t& i) { r.u32(i); });
  // The length check says nothing about the values. This catches indices past the vertices and
  // positions that are not finite.
  if (std::string e = m->validate(); !e.empty()) {
    error = e;
    return nullptr;
  }
  m->markChanged();
  return m;
}

std::vector<uint8_t> Mesh::toBinary() const {
  std::vector<uint8_t> out{'M', 'M', 'S', 'H'};
  // An array is written only if it has one entry per position, since the reader works out its
  // length from the vertex count alone. One of any other length is left out.
  uint32_t flags = (normals.size() == positions.size() ? kHasNormals : 0) | (uvs.size() == positions.size() && !uvs.empty() ? kHasUvs : 0) |
                   (colors.size() == positions.size() && !colors.empty() ? kHasColors : 0);
  putU32(out, 1);
  putU32(out, static_cast<uint32_t>(positions.size()));
  putU32(out, static_cast<uint32_t>(indices.size()));
  putU32(out, flags);
  for (auto& p : positions) putF32(out, p.x), putF32(out, p.y), putF32(out, p.z);
  if (flags & kHasNormals)
    for (auto& n : normals) putF32(out, n.x), putF32(out, n.y), putF32(out, n.z);
  if (flags & kHasUvs)
    for (auto& t : uvs) putF32(out, t.x), putF32(out, t.y);
  if (flags & kHasColors)
    for (auto& c : colors) putF32(out, c.r), putF32(out, c.g), putF32(out, c.b), putF32(out, c.a);
  for (uint32_t i : indices) putU32(out, i);
  return out;
}

}  // namespace moto
