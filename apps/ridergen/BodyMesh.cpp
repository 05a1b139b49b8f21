/*
 * Builds the triangle meshes of a suited rider, of walkers and of a helmet from coordinates laid
 * out in code. The two bodies are made the same way: rings and ellipsoids go to a Builder, whose
 * tube and blob append weighted vertices and then triangles to one growing mesh. Bones join the
 * mesh when a vertex first needs them, so bone order follows build order. Triangles are tested
 * against an outward direction, so callers needn't mind corner order. The helmet is built without
 * bones, relative to the head bone. A finished mesh is marked changed before it is returned.
 */
#include "apps/ridergen/BodyMesh.h"

#include <cmath>
#include <functional>
#include <map>
#include <utility>

namespace ridergen {

using moto::Color;
using moto::Matrix4;
using moto::Mesh;
using moto::Vector3;

namespace {

constexpr float kPi = 3.14159265f;
// Stretches heights by about 1.056 in buildBody: a ring written at -0.91 ends up at -0.961. Only
// heights are scaled, not radii, and buildWalker's legs don't use it.
constexpr float kLeg = 0.95f / 0.9f;  // the leg rings were laid out for a 0.9 m leg

const Color kSuit{0.1f, 0.24f, 0.66f, 1};  // blue: the red is the bike's
const Color kSuitDark{0.12f, 0.12f, 0.14f, 1};
const Color kSuitLight{0.92f, 0.92f, 0.9f, 1};
const Color kGlove{0.06f, 0.06f, 0.07f, 1};
const Color kBoot{0.2f, 0.2f, 0.22f, 1};

// A cross-section: centre, two half-axes, the bones that move it.
struct Ring {
  // Both half-axes must have some length, as tube divides by their squared lengths for the
  // normals, which are right only while a and b are perpendicular. The bone weights need not add
  // up to 1, since vertex scales them.
  Vector3 c;
  Vector3 a, b;  // half-axes; a x b points along the tube
  std::vector<std::pair<int, float>> bones;
  Color color;
};

// Collects one mesh. It holds the skeleton by reference, so the skeleton must outlive it, and it
// is used once: the caller adds its shapes, marks m changed and moves it out.
struct Builder {
  const Skeleton& s;
  Mesh m;
  std::map<int, int> skinIndex;  // skeleton bone -> mesh bone
  int ringStep = 1;              // 2: tubes keep every other ring (and their ends)

  // Turns a skeleton bone into its place in the mesh's own bone list, adding it on first use.
  // boneNames and bindPoses grow together, so one index fits both. Bones that no vertex uses stay
  // out of the mesh.
  int meshBone(int bone) {
    auto it = skinIndex.find(bone);
    if (it != skinIndex.end()) return it->second;
    int i = static_cast<int>(m.boneNames.size());
    skinIndex[bone] = i;
    m.boneNames.push_back(boneName(s.bones[bone].name));
    // Vertices are laid out in skeleton space, and the bind pose takes them to the bone's: with a
    // bone at height 0.5, a vertex at 0.7 becomes 0.2. Being a plain translation, it takes the
    // rest pose to have no rotation.
    m.bindPoses.push_back(Matrix4::translation(-s.bones[bone].position));
    return i;
  }

  uint32_t vertex(const Vector3& p, const Vector3& n, const Color& c, const std::vector<std::pair<int, float>>& bones) {
    m.positions.push_back(p);
    m.normals.push_back(n.normalized());
    m.colors.push_back(c);
    Mesh::BoneWeights w;
    float sum = 0;
    // Weights are divided by the sum of the first four, so 2 and 1 become 2/3 and 1/3; bones past
    // the fourth are dropped. With an empty list the division isn't reached and the weights are 0.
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
    // Corners (0,0,0), (0,1,0), (1,0,0) give n = (0,0,-1). If outward is +z the dot product is -1
    // and the last two corners swap; a dot product of 0 leaves the order alone.
    Vector3 n = Vector3::cross(m.positions[i1] - m.positions[i0], m.positions[i2] - m.positions[i0]);
    if (Vector3::dot(n, outward) < 0) std::swap(i1, i2);
    m.indices.insert(m.indices.end(), {i0, i1, i2});
  }

  // Joins neighbouring rings with quads of two triangles, then closes the ends asked for. A cap
  // needs at least two rings, because its direction comes from the next or previous ring's centre.
  void tube(const std::vector<Ring>& all, int sides, bool capStart, bool capEnd) {
    std::vector<Ring> rings;
    // With ringStep 2, 11 rings thin to 0, 2, 4, 6, 8 and 10, and 4 rings to 0, 2 and 3. Keeping
    // the last ring holds the tube's length and leaves the caps where they were.
    for (size_t r = 0; r < all.size(); ++r)
      if (r % static_cast<size_t>(ringStep) == 0 || r + 1 == all.size()) rings.push_back(all[r]);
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
      // Points into the tube at both ends: at the start from ring 0 to ring 1, at the end from the
      // last ring back to the one before, through sign -1. So minus along faces outwards in either
      // case.
      Vector3 along = (r + 1 < rings.size() ? rings[r + 1].c - g.c : g.c - rings[r - 1].c).normalized() * sign;
      uint32_t centre = vertex(g.c + along * -0.0f, along * -1.0f, g.color, g.bones);
      for (int k = 0; k < sides; ++k) tri(centre, ids[r][k], ids[r][(k + 1) % sides], along * -1.0f);
    };
    if (capStart) cap(0, 1);
    if (capEnd) cap(rings.size() - 1, -1);
  }

  // A closed ellipsoid on one bone, coloured (and pushed out) per direction
  // from its centre: `look` gives the colour and how far to push.
  void blob(const Vector3& c, const Vector3& r, int bone, int lat, int lon,
            const std::function<std::pair<Color, float>(const Vector3&)>& look) {
    // One row of vertices per step from the top pole to the bottom. The poles hold one vertex
    // each, so lat 2 and lon 4 make 1 + 4 + 1 = 6 vertices and 8 triangles.
    std::vector<std::vector<uint32_t>> ids(static_cast<size_t>(lat) + 1);
    for (int i = 0; i <= lat; ++i) {
      const float v = kPi * static_cast<float>(i) / static_cast<float>(lat);
      const int ring = (i == 0 || i == lat) ? 1 : lon;
      for (int j = 0; j < ring; ++j) {
        const float u = 2 * kPi * static_cast<float>(j) / static_cast<float>(lon);
        const Vector3 d{std::sin(v) * std::sin(u), std::cos(v), std::sin(v) * std::cos(u)};
        auto [color, push] = look(d);
        // push is a fraction of the radius: 0.09 on a half-height of 0.112 gives 0.122. The normal
        // below is that of the ellipsoid without the push, and its division by r means no radius
        // may be 0.
        const Vector3 p = c + Vector3{d.x * r.x, d.y * r.y, d.z * r.z} * (1 + push);
        ids[static_cast<size_t>(i)].push_back(vertex(p, Vector3{d.x / r.x, d.y / r.y, d.z / r.z}, color, {{bone, 1}}));
      }
    }
    for (int i = 0; i < lat; ++i)
      for (int j = 0; j < lon; ++j) {
        const auto& a = ids[static_cast<size_t>(i)];
        const auto& b2 = ids[static_cast<size_t>(i) + 1];
        const int j2 = (j + 1) % lon;
        auto at = [&](const std::vector<uint32_t>& row, int k) { return row.size() == 1 ? row[0] : row[static_cast<size_t>(k)]; };
        auto out = [&](uint32_t x, uint32_t y, uint32_t z) { return (m.positions[x] + m.positions[y] + m.positions[z]) * (1.0f / 3) - c; };
        // At the top pole two of this triangle's corners would coincide, and at the bottom pole
        // two of the next one's; the triangle without area is skipped.
        if (a.size() > 1) tri(at(a, j), at(a, j2), at(b2, j2), out(at(a, j), at(a, j2), at(b2, j2)));
        if (b2.size() > 1) tri(at(a, j), at(b2, j2), at(b2, j), out(at(a, j), at(b2, j2), at(b2, j)));
      }
  }

  // The name must be a bone of the skeleton: the index from find goes on to s.bones without a
  // check, here through meshBone and in p directly.
  int b(const std::string& n) const { return s.find(n); }
  Vector3 p(const std::string& n) const { return s.bones[s.find(n)].position; }
};


}  // namespace

// Apart from the finger joints, positions are fixed numbers and the skeleton supplies only the
// bones, so its proportions must match them. +y is up, +z the front, and the left side is at -x.
Mesh buildBody(const Skeleton& s) {
  Builder B{s, {}, {}};
  const Vector3 X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};

  // Torso: pelvis to the base of the neck, wider than deep.
  {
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
    B.tube(rings, 14, true, false);
  }
  // Neck (the helmet covers the head).
  B.tube({{{0, 0.47f, 0.0f}, X * 0.06f, Z * 0.06f, {{B.b("Neck"), 1}}, kSuitDark},
          {{0, 0.6f, 0.01f}, X * 0.055f, Z * 0.055f, {{B.b("Neck"), 0.5f}, {B.b("Head"), 0.5f}}, kSuitDark},
          {{0, 0.68f, 0.01f}, X * 0.05f, Z * 0.05f, {{B.b("Head"), 1}}, kSuitDark}},
         10, false, true);

  // Both sides come from the same numbers, with x as the mirror sign. Mirroring an arm reverses
  // its corner order, and tri's test puts it right.
  for (int side = 0; side < 2; ++side) {
    const std::string S = side == 0 ? "Left" : "Right";
    const float x = side == 0 ? -1.0f : 1.0f;
    // Puts the side in front of each bone name, so "Arm" becomes "LeftArm". Hips has no side,
    // which is why the leg's top ring adds it separately.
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
      // Joints 1 to 4 bound the three segments. Joint 4 gives only the tip's position; its ring is
      // weighted to bone 3, so the fourth bone doesn't enter the mesh.
      for (int j = 1; j <= 4; ++j) {
        std::string n = S + "Hand" + f + std::to_string(j);
        Vector3 c = B.p(n);
        std::vector<std::pair<int, float>> bones;
        if (j < 4) bones = {{B.b(n), 1}};
        else bones = {{B.b(S + "Hand" + f + "3"), 1}};
        float r = std::string(f) == "Thumb" ? 0.012f : 0.0105f;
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
      // The foot overlaps the leg and hides its open end: the heel ring's centre is at -0.925 *
      // kLeg = -0.976 and its top at -0.931, above the leg's end at -0.961.
      return Ring{{x * 0.09f, yc * kLeg, z}, X * hx, Y * hy, std::move(bones), kBoot};
    };
    B.tube({footRing(-0.06f, 0.045f, 0.045f, -0.925f, bw({{"Foot", 1}})),
            footRing(0.02f, 0.05f, 0.045f, -0.93f, bw({{"Foot", 1}})),
            footRing(0.1f, 0.05f, 0.032f, -0.945f, bw({{"Foot", 0.5f}, {"ToeBase", 0.5f}})),
            footRing(0.19f, 0.04f, 0.022f, -0.955f, bw({{"ToeBase", 1}}))},
           8, true, true);
  }
  B.m.markChanged();
  // m is a member, so a plain return would copy the whole mesh.
  return std::move(B.m);
}

// Laid out much like buildBody, with colours and widths from the look. detail runs from 0,
// nearest, to 2, furthest. Bone order can differ between levels, since a dropped ring doesn't ask
// for its bones: at 2 the torso loses the ring with the shoulder bones, and they come after Neck
// instead of before it. Match bones by name, not by index.
Mesh buildWalker(const Skeleton& s, const WalkerLook& L, int detail) {
  // Further away: fewer sides to every ring and no face; furthest, fewer rings too.
  const bool far = detail > 0;
  auto n = [detail](int near, int few, int fewest) { return detail == 0 ? near : detail == 1 ? few : fewest; };
  Builder B{s, {}, {}};
  B.ringStep = detail == 2 ? 2 : 1;
  const Vector3 X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};
  using Bones = std::vector<std::pair<int, float>>;
  auto bones = [&](std::initializer_list<std::pair<std::string, float>> l) {
    Bones out;
    for (auto& [n, w] : l) out.push_back({B.b(n), w});
    return out;
  };
  const Color belt = L.accent;

  // Torso: trousers up to the belt, then the top; a collar at the neck.
  {
    struct Row {
      float y, hx, hz, zc;
      Bones bones;
      Color c;
    };
    const float hp = L.hips, sh = L.shoulders;
    // The width at 0.12 uses the mean of both factors: with hips 1 and shoulders 1.2 it is 0.142 *
    // 1.1 = 0.156. Rings sit close together around the belt because colours blend from one ring to
    // the next.
    std::vector<Row> rows = {
        {-0.13f, 0.13f * hp, 0.095f, 0.0f, bones({{"Hips", 1}}), L.bottom},
        {-0.04f, 0.15f * hp, 0.1f, 0.0f, bones({{"Hips", 1}}), L.bottom},
        {0.0f, 0.148f * hp, 0.1f, 0.0f, bones({{"Hips", 1}}), belt},
        {0.03f, 0.146f * hp, 0.099f, 0.0f, bones({{"Hips", 0.7f}, {"Spine", 0.3f}}), belt},
        {0.045f, 0.148f * hp, 0.1f, 0.0f, bones({{"Hips", 0.65f}, {"Spine", 0.35f}}), L.top},
        {0.12f, 0.142f * (hp + sh) * 0.5f, 0.097f, 0.005f, bones({{"Hips", 0.4f}, {"Spine", 0.6f}}), L.top},
        {0.22f, 0.152f * sh, 0.104f, 0.01f, bones({{"Spine", 0.5f}, {"Spine1", 0.5f}}), L.top},
        {0.32f, 0.168f * sh, 0.108f, 0.01f, bones({{"Spine1", 0.5f}, {"Spine2", 0.5f}}), L.top},
        {0.4f, 0.178f * sh, 0.104f, 0.0f, bones({{"Spine2", 1}}), L.top},
        {0.46f, 0.16f * sh, 0.09f, -0.005f, bones({{"Spine2", 0.8f}, {"LeftShoulder", 0.1f}, {"RightShoulder", 0.1f}}), L.top},
        {0.5f, 0.07f, 0.06f, 0.0f, bones({{"Spine2", 0.6f}, {"Neck", 0.4f}}), belt},
    };
    std::vector<Ring> rings;
    for (auto& r : rows) rings.push_back(Ring{{0, r.y, r.zc}, X * r.hx, Z * r.hz, r.bones, r.c});
    B.tube(rings, n(14, 8, 6), true, false);
  }
  // Neck.
  B.tube({{{0, 0.48f, 0.0f}, X * 0.05f, Z * 0.05f, bones({{"Neck", 1}}), L.skin},
          {{0, 0.6f, 0.01f}, X * 0.047f, Z * 0.047f, bones({{"Neck", 0.5f}, {"Head", 0.5f}}), L.skin}},
         n(10, 6, 4), false, false);
  // Head: skin, and hair as the look has it (pushed out a little, so it has some volume).
  using H = WalkerLook::Hair;
  const Vector3 head{0, 0.675f, 0.02f}, headR{0.085f, 0.112f, 0.1f};
  B.blob(head, headR, B.b("Head"), n(12, 6, 4), n(16, 8, 6), [&](const Vector3& d) -> std::pair<Color, float> {
    // Hair is chosen by direction: +z is the face, +y the crown. For Short, (0, 1, 0) is hair by
    // the first test and (0, 0, -1) by the second, while (0, 0, 1) meets none and stays skin.
    bool hair = false;
    switch (L.hairStyle) {
      case H::Short: hair = d.y > 0.42f || (d.z < -0.15f && d.y > -0.3f) || (std::fabs(d.x) > 0.75f && d.y > 0.15f && d.z < 0.3f); break;
      case H::Long: hair = !((d.z > 0.25f && d.y < 0.4f) || d.y < -0.65f); break;
      case H::Bun: hair = d.y > 0.38f || (d.z < 0.05f && d.y > -0.35f); break;
      case H::Cap: hair = (d.z < -0.15f && d.y > -0.3f) || (std::fabs(d.x) > 0.75f && d.y > 0.0f && d.z < 0.3f); break;
    }
    // Tested before hair, so the cap wins above 0.3; the hair of the Cap case shows only below it.
    if (L.hairStyle == H::Cap && d.y > 0.3f) return {L.accent, 0.1f};
    return hair ? std::pair<Color, float>{L.hair, 0.09f} : std::pair<Color, float>{L.skin, 0.0f};
  });
  const Color eye{0.06f, 0.05f, 0.05f, 1};
  if (!far)
    for (float x : {-1.0f, 1.0f})
      B.blob({x * 0.031f, 0.69f, 0.108f}, {0.013f, 0.011f, 0.01f}, B.b("Head"), 4, 6, [&](const Vector3&) { return std::pair<Color, float>{eye, 0.0f}; });
  if (!far) B.blob({0, 0.66f, 0.118f}, {0.016f, 0.024f, 0.02f}, B.b("Head"), 4, 6, [&](const Vector3&) { return std::pair<Color, float>{L.skin, 0.0f}; });
  // The weights pass from Head over Neck to Spine2, so the top of the hair turns with the head
  // while its lower end stays mostly with the back.
  if (L.hairStyle == H::Long)
    // Hair down the back to the shoulder blades.
    B.tube({{{0, 0.72f, -0.045f}, X * 0.09f, Z * 0.07f, bones({{"Head", 1}}), L.hair},
            {{0, 0.58f, -0.075f}, X * 0.098f, Z * 0.05f, bones({{"Head", 0.6f}, {"Neck", 0.4f}}), L.hair},
            {{0, 0.42f, -0.1f}, X * 0.09f, Z * 0.035f, bones({{"Neck", 0.3f}, {"Spine2", 0.7f}}), L.hair}},
           n(10, 6, 4), true, true);
  if (L.hairStyle == H::Bun)
    B.blob({0, 0.76f, -0.085f}, {0.048f, 0.045f, 0.045f}, B.b("Head"), n(6, 3, 2), n(10, 6, 4), [&](const Vector3&) { return std::pair<Color, float>{L.hair, 0.0f}; });
  if (L.hairStyle == H::Cap)
    B.blob({0, 0.745f, 0.115f}, {0.08f, 0.012f, 0.07f}, B.b("Head"), n(4, 2, 2), n(12, 6, 4), [&](const Vector3&) { return std::pair<Color, float>{L.accent, 0.0f}; });

  for (int side = 0; side < 2; ++side) {
    const std::string S = side == 0 ? "Left" : "Right";
    const float x = side == 0 ? -1.0f : 1.0f;
    auto bw = [&](std::initializer_list<std::pair<const char*, float>> l) {
      Bones out;
      for (auto& [n, w] : l) out.push_back({B.b(S + n), w});
      return out;
    };
    // Arm, shoulder to wrist: the sleeve, then bare skin; a ring just past
    // the sleeve's last makes a sharp edge between them.
    const float sy = 0.44f;
    auto armRing = [&](float ax, float r, Bones bn, Color c) { return Ring{{x * ax, sy, 0}, Y * r, Z * r, std::move(bn), c}; };
    // Must match one of the ax values in `along`, as hem must match a y in `down`: the loops make
    // the sharp edge only at a ring within 0.001 of it.
    const float cuff = L.shortSleeves ? 0.33f : 0.69f;
    std::vector<Ring> arm = {armRing(0.1f, 0.075f, bw({{"Shoulder", 0.7f}, {"Arm", 0.3f}}), L.top),
                             armRing(0.18f, 0.066f, bw({{"Shoulder", 0.3f}, {"Arm", 0.7f}}), L.top)};
    struct A {
      float ax, r;
      Bones bn;
    };
    const std::vector<A> along = {{0.33f, 0.054f, bw({{"Arm", 1}})},
                                  {0.47f, 0.046f, bw({{"Arm", 0.5f}, {"ForeArm", 0.5f}})},
                                  {0.6f, 0.041f, bw({{"ForeArm", 1}})},
                                  {0.69f, 0.036f, bw({{"ForeArm", 1}})},
                                  {0.74f, 0.033f, bw({{"ForeArm", 0.4f}, {"Hand", 0.6f}})}};
    // Radii in `along` are those of the bare arm; cloth adds 8 mm. Short sleeves give a ring of
    // 0.062 in the top's colour at 0.33 and one of 0.054 in skin at 0.345, then skin to the wrist.
    for (const A& a : along) {
      const bool sleeve = a.ax < cuff - 1e-3f;
      if (std::fabs(a.ax - cuff) < 1e-3f) {
        arm.push_back(armRing(a.ax, a.r + 0.008f, a.bn, L.top));
        arm.push_back(armRing(a.ax + 0.015f, a.r, a.bn, L.skin));
      } else {
        arm.push_back(armRing(a.ax, a.r + (sleeve ? 0.008f : 0.0f), a.bn, sleeve ? L.top : L.skin));
      }
    }
    B.tube(arm, n(10, 6, 4), false, false);
    // The hand, fingers together: flat, wider front to back.
    auto palm = [&](float ax, float hy, float hz) {
      return Ring{{x * ax, sy - 0.004f, 0.004f}, Y * hy, Z * hz, bw({{"Hand", 1}}), L.skin};
    };
    B.tube({palm(0.74f, 0.022f, 0.036f), palm(0.8f, 0.021f, 0.043f), palm(0.86f, 0.016f, 0.04f), palm(0.895f, 0.01f, 0.026f)}, n(8, 4, 4),
           false, true);

    // Leg: trousers (or shorts and bare legs) down to the shoe.
    auto legRing = [&](float y, float r, Bones bn, Color c) {
      return Ring{{x * 0.09f, y, 0.005f}, X * r, Z * (r * 1.05f), std::move(bn), c};
    };
    std::vector<Ring> leg;
    auto top = bw({{"UpLeg", 0.5f}});
    top.push_back({B.b("Hips"), 0.5f});
    const float hem = L.shorts ? -0.4f : -0.9f;
    const float loose = L.shorts ? 0.0f : 0.01f;
    struct G {
      float y, r;
      Bones bn;
    };
    const std::vector<G> down = {{-0.02f, 0.1f * L.hips, top},
                                 {-0.14f, 0.09f * L.hips, bw({{"UpLeg", 1}})},
                                 {-0.32f, 0.072f, bw({{"UpLeg", 1}})},
                                 {-0.4f, 0.064f, bw({{"UpLeg", 0.8f}, {"Leg", 0.2f}})},
                                 {-0.5f, 0.056f, bw({{"UpLeg", 0.5f}, {"Leg", 0.5f}})},
                                 {-0.64f, 0.054f, bw({{"Leg", 1}})},
                                 {-0.8f, 0.044f, bw({{"Leg", 1}})},
                                 {-0.9f, 0.04f, bw({{"Leg", 1}})}};
    // Shorts end at -0.4 with radius 0.064 + 0.006 = 0.07, followed by skin of 0.064 at -0.415.
    // Trousers run on to -0.9 with 0.04 + 0.01 + 0.006 = 0.056, followed by the shoe's colour at
    // 0.04 and -0.915.
    for (const G& g : down) {
      const bool covered = g.y > hem + 1e-3f;
      if (std::fabs(g.y - hem) < 1e-3f) {
        leg.push_back(legRing(g.y, g.r + loose + 0.006f, g.bn, L.bottom));
        leg.push_back(legRing(g.y - 0.015f, g.r, g.bn, L.shorts ? L.skin : L.shoes));
      } else {
        leg.push_back(legRing(g.y, g.r + (covered ? loose : 0.0f), g.bn, covered ? L.bottom : L.skin));
      }
    }
    // Ends just inside the shoe, whose top at z = 0 is -0.985 + 0.046 = -0.939.
    leg.push_back(legRing(-0.94f, 0.045f, bw({{"Leg", 0.4f}, {"Foot", 0.6f}}), L.shoes));
    B.tube(leg, n(10, 6, 4), false, false);
    // The shoe, heel to toe; its sole 1.03 m below the hip joint.
    auto shoe = [&](float z, float hx, float hy, float yc, Bones bn) {
      return Ring{{x * 0.09f, yc, z}, X * hx, Y * hy, std::move(bn), L.shoes};
    };
    B.tube({shoe(-0.08f, 0.042f, 0.04f, -0.99f, bw({{"Foot", 1}})), shoe(0.0f, 0.047f, 0.046f, -0.985f, bw({{"Foot", 1}})),
            shoe(0.1f, 0.046f, 0.034f, -0.998f, bw({{"Foot", 0.5f}, {"ToeBase", 0.5f}})),
            shoe(0.19f, 0.038f, 0.024f, -1.008f, bw({{"ToeBase", 1}}))},
           n(8, 4, 4), true, true);
  }
  B.m.markChanged();
  return std::move(B.m);
}

// Takes no skeleton and writes no bone weights, so the mesh is rigid and has to be placed at the
// head bone by its user. The rim is left open.
Mesh buildHelmet() {
  // A shell a little larger than the head, with a dark visor band in front
  // and a chin guard; centred on the head bone.
  Mesh m;
  const int lat = 12, lon = 20;
  const Color shell{0.95f, 0.95f, 0.95f, 1}, stripe{0.1f, 0.24f, 0.66f, 1}, visor{0.08f, 0.1f, 0.14f, 1};
  const float rx = 0.135f, ry = 0.15f, rz = 0.155f;
  const Vector3 centre{0, 0.1f, 0.01f};
  std::vector<std::vector<uint32_t>> ids(lat + 1);
  // 0.78 * pi is about 140 degrees, so the rim lies at 0.1 + 0.15 * cos(140 degrees), about
  // -0.015, just below the head bone.
  for (int i = 0; i <= lat; ++i) {
    // From the crown (0) down to the rim (lat): the shell ends below the chin.
    float v = static_cast<float>(i) / lat * 0.78f * kPi;
    for (int j = 0; j < lon; ++j) {
      float u = 2 * kPi * static_cast<float>(j) / lon;
      Vector3 d{std::sin(v) * std::sin(u), std::cos(v), std::sin(v) * std::cos(u)};
      Vector3 p = centre + Vector3{d.x * rx, d.y * ry, d.z * rz};
      float front = d.z;  // +z is the face
      Color c = shell;
      // The visor is tested first, so it interrupts the stripe: direction (0, 0, 1) is visor, (0,
      // 1, 0) stripe.
      if (front > 0.45f && d.y < 0.3f && d.y > -0.25f) c = visor;
      else if (std::fabs(d.x) < 0.12f && d.y > -0.2f) c = stripe;
      m.positions.push_back(p);
      m.normals.push_back(Vector3{d.x / rx, d.y / ry, d.z / rz}.normalized());
      m.colors.push_back(c);
      // Unlike blob's poles, the crown gets a full row, 20 vertices at one point, so ids[i][j]
      // works for any row without a special case.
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
