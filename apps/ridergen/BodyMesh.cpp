/*
 * Lofts the rider's body from lists of elliptical cross-sections and the helmet from a grid on an
 * ellipsoid. buildBody() lists rings for each part, in bind-pose metres from the hip joint, with
 * weights for skeleton bones. tube() turns a list of rings into triangles, vertex() stores a point
 * with its skin weights, and meshBone() numbers the bones as they are first used. The tubes go
 * into one shared Mesh with one bone list but share no vertices with each other. buildHelmet()
 * needs no skeleton and writes no skin data.
 */
#include "apps/ridergen/BodyMesh.h"

#include <cmath>
#include <map>
#include <utility>

namespace ridergen {

using moto::Color;
using moto::Matrix4;
using moto::Mesh;
using moto::Vector3;

namespace {

constexpr float kPi = 3.14159265f;
// Stretches the ring heights to the skeleton's ankle at -0.95: the knee ring at -0.47 lands at
// -0.496, next to the knee joint at -0.5.
constexpr float kLeg = 0.95f / 0.9f;  // the leg rings were laid out for a 0.9 m leg

const Color kSuit{0.1f, 0.24f, 0.66f, 1};  // blue: the red is the bike's
const Color kSuitDark{0.12f, 0.12f, 0.14f, 1};
const Color kSuitLight{0.92f, 0.92f, 0.9f, 1};
const Color kGlove{0.06f, 0.06f, 0.07f, 1};
const Color kBoot{0.2f, 0.2f, 0.22f, 1};

// A cross-section: centre, two half-axes, the bones that move it.
struct Ring {
  Vector3 c;
  Vector3 a, b;  // half-axes; a x b points along the tube
  std::vector<std::pair<int, float>> bones;
  Color color;
};

struct Builder {
  const Skeleton& s;
  Mesh m;
  std::map<int, int> skinIndex;  // skeleton bone -> mesh bone

  // Gives a skeleton bone its number in the mesh, adding it on first use, so boneNames and
  // bindPoses grow together and stay in step with skinIndex. Bind-pose bones are unrotated, so the
  // matrix from body space to the bone is a plain shift by the negated position.
  int meshBone(int bone) {
    auto it = skinIndex.find(bone);
    if (it != skinIndex.end()) return it->second;
    int i = static_cast<int>(m.boneNames.size());
    skinIndex[bone] = i;
    m.boneNames.push_back(boneName(s.bones[bone].name));
    m.bindPoses.push_back(Matrix4::translation(-s.bones[bone].position));
    return i;
  }

  uint32_t vertex(const Vector3& p, const Vector3& n, const Color& c, const std::vector<std::pair<int, float>>& bones) {
    m.positions.push_back(p);
    m.normals.push_back(n.normalized());
    m.colors.push_back(c);
    Mesh::BoneWeights w;
    float sum = 0;
    // Weights past the fourth are left out of the sum, so the kept ones still add up to 1. The sum
    // must not be zero; an empty list skips the division and leaves four zero weights.
    for (size_t k = 0; k < bones.size() && k < 4; ++k) sum += bones[k].second;
    for (size_t k = 0; k < 4; ++k) {
      if (k < bones.size()) {
        w.index[k] = static_cast<uint16_t>(meshBone(bones[k].first));
        w.weight[k] = bones[k].second / sum;
      } else {
        w.index[k] = 0;
        w.weight[k] = 0;
      }
    }
    m.skin.push_back(w);
    return static_cast<uint32_t>(m.positions.size() - 1);
  }

  // Front faces wind clockwise seen from outside: check against the outward direction.
  void tri(uint32_t i0, uint32_t i1, uint32_t i2, const Vector3& outward) {
    Vector3 n = Vector3::cross(m.positions[i1] - m.positions[i0], m.positions[i2] - m.positions[i0]);
    if (Vector3::dot(n, outward) < 0) std::swap(i1, i2);
    m.indices.insert(m.indices.end(), {i0, i1, i2});
  }

  // Makes a loop of vertices per ring and joins neighbouring loops. The winding comes from tri(),
  // so mirrored limbs work with the same tables. Capping needs at least two rings, since an end
  // takes its direction from its neighbour.
  void tube(const std::vector<Ring>& rings, int sides, bool capStart, bool capEnd) {
    std::vector<std::vector<uint32_t>> ids(rings.size());
    for (size_t r = 0; r < rings.size(); ++r) {
      const Ring& g = rings[r];
      for (int k = 0; k < sides; ++k) {
        float t = 2 * kPi * static_cast<float>(k) / static_cast<float>(sides);
        Vector3 off = g.a * std::cos(t) + g.b * std::sin(t);
        // Normal of an ellipse: the offset scaled by the inverse squared axes.
        Vector3 n = g.a * (std::cos(t) / g.a.sqrMagnitude()) + g.b * (std::sin(t) / g.b.sqrMagnitude());
        ids[r].push_back(vertex(g.c + off, n, g.color, g.bones));
      }
    }
    for (size_t r = 0; r + 1 < rings.size(); ++r)
      for (int k = 0; k < sides; ++k) {
        int k2 = (k + 1) % sides;
        uint32_t a = ids[r][k], b = ids[r][k2], c = ids[r + 1][k], d = ids[r + 1][k2];
        Vector3 mid = (m.positions[a] + m.positions[d]) * 0.5f;
        Vector3 axis = (rings[r].c + rings[r + 1].c) * 0.5f;
        Vector3 out = mid - axis;
        tri(a, b, d, out);
        tri(a, d, c, out);
      }
    auto cap = [&](size_t r, float sign) {
      const Ring& g = rings[r];
      // Outward is -along at both ends: at the start, along points to the next ring; at the last
      // ring, the sign of -1 turns it back down the tube. The zero factor keeps the centre in the
      // ring's plane, so the cap is flat. The rim reuses the side vertices with their sideways
      // normals.
      Vector3 along = (r + 1 < rings.size() ? rings[r + 1].c - g.c : g.c - rings[r - 1].c).normalized() * sign;
      uint32_t centre = vertex(g.c + along * -0.0f, along * -1.0f, g.color, g.bones);
      for (int k = 0; k < sides; ++k) tri(centre, ids[r][k], ids[r][(k + 1) % sides], along * -1.0f);
    };
    if (capStart) cap(0, 1);
    if (capEnd) cap(rings.size() - 1, -1);
  }

  // Both need a name the skeleton has: find() gives -1 for others, which is no index into bones.
  int b(const std::string& n) const { return s.find(n); }
  Vector3 p(const std::string& n) const { return s.bones[s.find(n)].position; }
};


}  // namespace

Mesh buildBody(const Skeleton& s) {
  Builder B{s, {}, {}};
  const Vector3 X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};

  // Torso: pelvis to the base of the neck, wider than deep.
  {
    // Height, half width, half depth and forward shift of a cross-section. Weights pass from bone
    // to bone up the rows so that the back bends gradually: at 0.16 they are 0.6 Spine and 0.4
    // Spine1, at 0.27 they are 0.6 Spine1 and 0.4 Spine2.
    struct Row {
      float y, hx, hz, zc;
      std::vector<std::pair<std::string, float>> bones;
      Color c;
    };
    std::vector<Row> rows = {
        {-0.11f, 0.13f, 0.09f, 0.0f, {{"Hips", 1}}, kSuitDark},
        {-0.03f, 0.165f, 0.115f, 0.0f, {{"Hips", 1}}, kSuitDark},
        {0.06f, 0.155f, 0.105f, 0.005f, {{"Hips", 0.6f}, {"Spine", 0.4f}}, kSuit},
        {0.16f, 0.145f, 0.1f, 0.01f, {{"Spine", 0.6f}, {"Spine1", 0.4f}}, kSuit},
        {0.27f, 0.165f, 0.11f, 0.01f, {{"Spine1", 0.6f}, {"Spine2", 0.4f}}, kSuitLight},
        {0.37f, 0.185f, 0.115f, 0.0f, {{"Spine2", 1}}, kSuit},
        {0.44f, 0.18f, 0.1f, -0.005f, {{"Spine2", 0.8f}, {"LeftShoulder", 0.1f}, {"RightShoulder", 0.1f}}, kSuit},
        {0.49f, 0.09f, 0.07f, 0.0f, {{"Spine2", 0.6f}, {"Neck", 0.4f}}, kSuitDark},
    };
    std::vector<Ring> rings;
    for (auto& r : rows) {
      Ring g{{0, r.y, r.zc}, X * r.hx, Z * r.hz, {}, r.c};
      for (auto& [n, w] : r.bones) g.bones.push_back({B.b(n), w});
      rings.push_back(g);
    }
    // The top stays open because the neck tube starts at 0.47, below the last torso ring at 0.49.
    B.tube(rings, 14, true, false);
  }
  // Neck (the helmet covers the head).
  B.tube({{{0, 0.47f, 0.0f}, X * 0.06f, Z * 0.06f, {{B.b("Neck"), 1}}, kSuitDark},
          {{0, 0.6f, 0.01f}, X * 0.055f, Z * 0.055f, {{B.b("Neck"), 0.5f}, {B.b("Head"), 0.5f}}, kSuitDark},
          {{0, 0.68f, 0.01f}, X * 0.05f, Z * 0.05f, {{B.b("Head"), 1}}, kSuitDark}},
         10, false, true);

  for (int side = 0; side < 2; ++side) {
    const std::string S = side == 0 ? "Left" : "Right";
    const float x = side == 0 ? -1.0f : 1.0f;
    // Puts the side before the names, so one table serves both limbs. A bone without a side, such
    // as Hips, has to be added separately.
    auto bw = [&](std::initializer_list<std::pair<const char*, float>> l) {
      std::vector<std::pair<int, float>> out;
      for (auto& [n, w] : l) out.push_back({B.b(S + n), w});
      return out;
    };
    // Arm, shoulder to wrist, then the glove's cuff.
    const float sy = 0.44f;
    auto armRing = [&](float ax, float r, std::vector<std::pair<int, float>> bones, Color c) {
      return Ring{{x * ax, sy, 0}, Y * r, Z * r, std::move(bones), c};
    };
    B.tube({armRing(0.1f, 0.07f, bw({{"Shoulder", 0.7f}, {"Arm", 0.3f}}), kSuit),
            armRing(0.18f, 0.062f, bw({{"Shoulder", 0.3f}, {"Arm", 0.7f}}), kSuitLight),
            armRing(0.33f, 0.052f, bw({{"Arm", 1}}), kSuit),
            armRing(0.47f, 0.045f, bw({{"Arm", 0.5f}, {"ForeArm", 0.5f}}), kSuit),
            armRing(0.62f, 0.043f, bw({{"ForeArm", 1}}), kSuit),
            armRing(0.69f, 0.05f, bw({{"ForeArm", 1}}), kGlove),
            armRing(0.745f, 0.04f, bw({{"ForeArm", 0.4f}, {"Hand", 0.6f}}), kGlove)},
           10, false, false);
    // Palm: flat, wider front to back.
    auto palmRing = [&](float ax, float hy, float hz, std::vector<std::pair<int, float>> bones) {
      return Ring{{x * ax, sy, -0.003f}, Y * hy, Z * hz, std::move(bones), kGlove};
    };
    B.tube({palmRing(0.745f, 0.022f, 0.042f, bw({{"Hand", 1}})), palmRing(0.79f, 0.02f, 0.05f, bw({{"Hand", 1}})),
            palmRing(0.83f, 0.017f, 0.048f, bw({{"Hand", 1}}))},
           8, false, true);
    // Fingers: three segments each.
    for (const char* f : {"Thumb", "Index", "Middle", "Ring", "Pinky"}) {
      std::vector<Ring> rings;
      for (int j = 1; j <= 4; ++j) {
        std::string n = S + "Hand" + f + std::to_string(j);
        Vector3 c = B.p(n);
        std::vector<std::pair<int, float>> bones;
        // Joint 4 is the fingertip, an end bone that carries no skin, so its ring follows joint 3.
        if (j < 4) bones = {{B.b(n), 1}};
        else bones = {{B.b(S + "Hand" + f + "3"), 1}};
        float r = std::string(f) == "Thumb" ? 0.012f : 0.0105f;
        // The thumb's second axis is replaced below by one at a right angle to its direction:
        // (0.8, 0, -0.6x) times (0.6x, 0, 0.8) gives 0.48x - 0.48x = 0.
        rings.push_back({c, Y * r, Vector3{0, 0, 1} * r, bones, kGlove});
      }
      // Start the finger inside the palm.
      rings.front().c = rings.front().c - Vector3{x * 0.01f, 0, 0};
      // Rings face along the finger: for the thumb tilt them towards its direction.
      if (std::string(f) == "Thumb")
        for (auto& g : rings) g.b = Vector3{0.8f, 0, -0.6f * x} * 0.012f;
      B.tube(rings, 6, false, true);
    }
    // Leg: thigh, knee, shin, boot.
    auto legRing = [&](float y, float r, float z, std::vector<std::pair<int, float>> bones, Color c) {
      return Ring{{x * 0.09f, y * kLeg, z}, X * r, Z * (r * 1.05f), std::move(bones), c};
    };
    auto top = bw({{"UpLeg", 0.5f}});
    top.push_back({B.b("Hips"), 0.5f});
    // Both end rings are centred inside other tubes, so they need no caps: the top one in the
    // pelvis, the lowest, at -0.91 * kLeg = -0.96, in the heel, which spans -1.02 to -0.93.
    B.tube({legRing(-0.02f, 0.095f, 0.0f, top, kSuitDark),
            legRing(-0.12f, 0.088f, 0.005f, bw({{"UpLeg", 1}}), kSuit),
            legRing(-0.3f, 0.072f, 0.005f, bw({{"UpLeg", 1}}), kSuitLight),
            legRing(-0.47f, 0.058f, 0.01f, bw({{"UpLeg", 0.5f}, {"Leg", 0.5f}}), kSuitDark),
            legRing(-0.6f, 0.055f, 0.0f, bw({{"Leg", 1}}), kSuit),
            legRing(-0.64f, 0.062f, 0.0f, bw({{"Leg", 1}}), kBoot),
            legRing(-0.84f, 0.052f, -0.005f, bw({{"Leg", 1}}), kBoot),
            legRing(-0.91f, 0.052f, -0.005f, bw({{"Leg", 0.4f}, {"Foot", 0.6f}}), kBoot)},
           10, false, false);
    // Boot foot: heel to toe.
    auto footRing = [&](float z, float hx, float hy, float yc, std::vector<std::pair<int, float>> bones) {
      // yc is stretched like the leg but hy is not: the toe ring's underside is at -0.955 * kLeg -
      // 0.022 = -1.03.
      return Ring{{x * 0.09f, yc * kLeg, z}, X * hx, Y * hy, std::move(bones), kBoot};
    };
    B.tube({footRing(-0.06f, 0.045f, 0.045f, -0.925f, bw({{"Foot", 1}})),
            footRing(0.02f, 0.05f, 0.045f, -0.93f, bw({{"Foot", 1}})),
            footRing(0.1f, 0.05f, 0.032f, -0.945f, bw({{"Foot", 0.5f}, {"ToeBase", 0.5f}})),
            footRing(0.19f, 0.04f, 0.022f, -0.955f, bw({{"ToeBase", 1}}))},
           8, true, true);
  }
  B.m.markChanged();
  // A member of a local object is not moved implicitly on return; without std::move the whole mesh
  // would be copied.
  return std::move(B.m);
}

Mesh buildHelmet() {
  // A shell a little larger than the head, with a dark visor band in front
  // and a chin guard; centred on the head bone.
  Mesh m;
  const int lat = 12, lon = 20;
  const Color shell{0.95f, 0.95f, 0.95f, 1}, stripe{0.1f, 0.24f, 0.66f, 1}, visor{0.08f, 0.1f, 0.14f, 1};
  const float rx = 0.135f, ry = 0.15f, rz = 0.155f;
  const Vector3 centre{0, 0.1f, 0.01f};
  std::vector<std::vector<uint32_t>> ids(lat + 1);
  for (int i = 0; i <= lat; ++i) {
    // From the crown (0) down to the rim (lat): the shell ends below the chin.
    float v = static_cast<float>(i) / lat * 0.78f * kPi;
    for (int j = 0; j < lon; ++j) {
      float u = 2 * kPi * static_cast<float>(j) / lon;
      Vector3 d{std::sin(v) * std::sin(u), std::cos(v), std::sin(v) * std::cos(u)};
      Vector3 p = centre + Vector3{d.x * rx, d.y * ry, d.z * rz};
      float front = d.z;  // +z is the face
      Color c = shell;
      // The tests use the unit direction d, before the stretch, and the visor comes first so that
      // it cuts the stripe. Down the middle of the face, row 6 has d.y = 0.34 and is stripe, rows
      // 7 and 8 (0.14 and -0.06) are visor, and row 9 (-0.26) is plain shell.
      if (front > 0.45f && d.y < 0.3f && d.y > -0.25f) c = visor;
      else if (std::fabs(d.x) < 0.12f && d.y > -0.2f) c = stripe;
      m.positions.push_back(p);
      // An ellipsoid's normal is the unit direction divided by the radii; d itself would be off
      // wherever the radii differ.
      m.normals.push_back(Vector3{d.x / rx, d.y / ry, d.z / rz}.normalized());
      m.colors.push_back(c);
      ids[i].push_back(static_cast<uint32_t>(m.positions.size() - 1));
    }
  }
  auto tri = [&](uint32_t a, uint32_t b, uint32_t c) {
    Vector3 n = Vector3::cross(m.positions[b] - m.positions[a], m.positions[c] - m.positions[a]);
    Vector3 out = (m.positions[a] + m.positions[b] + m.positions[c]) * (1.0f / 3) - centre;
    if (Vector3::dot(n, out) < 0) std::swap(b, c);
    m.indices.insert(m.indices.end(), {a, b, c});
  };
  for (int i = 0; i < lat; ++i)
    for (int j = 0; j < lon; ++j) {
      int j2 = (j + 1) % lon;
      // The crown's ring is one point: one triangle per step there.
      if (i > 0) tri(ids[i][j], ids[i][j2], ids[i + 1][j2]);
      tri(ids[i][j], ids[i + 1][j2], ids[i + 1][j]);
    }
  m.markChanged();
  return m;
}

}  // namespace ridergen
