#include "apps/ridergen/Walker.h"

#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "apps/ridergen/BodyMesh.h"
#include "apps/ridergen/Skeleton.h"
#include "apps/ridergen/WalkerLook.h"
#include "engine/anim/AnimationClip.h"

namespace ridergen {

using moto::Color;
using moto::Quaternion;
using moto::Vector3;
using nlohmann::json;

const std::vector<WalkerLook>& WalkerLook::all() {
  using H = WalkerLook::Hair;
  static const std::vector<WalkerLook> looks = [] {
    std::vector<WalkerLook> v(3);
    // A man in a blue shirt and jeans, short brown hair, white trainers.
    v[0].name = "Pedestrian1";
    v[0].skin = {0.93f, 0.74f, 0.6f, 1};
    v[0].hair = {0.3f, 0.18f, 0.09f, 1};
    v[0].top = {0.18f, 0.42f, 0.86f, 1};
    v[0].bottom = {0.17f, 0.22f, 0.36f, 1};
    v[0].shoes = {0.93f, 0.93f, 0.9f, 1};
    v[0].accent = {0.32f, 0.2f, 0.1f, 1};
    v[0].hairStyle = H::Short;
    v[0].shoulders = 1.04f;
    // A woman with long fair hair, a red top and light trousers.
    v[1].name = "Pedestrian2";
    v[1].skin = {0.82f, 0.6f, 0.45f, 1};
    v[1].hair = {0.86f, 0.68f, 0.36f, 1};
    v[1].top = {0.88f, 0.14f, 0.18f, 1};
    v[1].bottom = {0.82f, 0.74f, 0.56f, 1};
    v[1].shoes = {0.22f, 0.14f, 0.1f, 1};
    v[1].accent = {0.88f, 0.14f, 0.18f, 1};
    v[1].hairStyle = H::Long;
    v[1].shortSleeves = true;
    v[1].shoulders = 0.9f;
    v[1].hips = 1.06f;
    // A man in an orange cap, a green T-shirt and khaki shorts.
    v[2].name = "Pedestrian3";
    v[2].skin = {0.45f, 0.29f, 0.19f, 1};
    v[2].hair = {0.07f, 0.05f, 0.04f, 1};
    v[2].top = {0.2f, 0.62f, 0.3f, 1};
    v[2].bottom = {0.66f, 0.6f, 0.42f, 1};
    v[2].shoes = {0.6f, 0.13f, 0.1f, 1};
    v[2].accent = {0.98f, 0.58f, 0.1f, 1};
    v[2].hairStyle = H::Cap;
    v[2].shortSleeves = true;
    v[2].shorts = true;
    return v;
  }();
  return looks;
}

namespace {

constexpr float kPi = 3.14159265f;
using Pose = std::map<std::string, Vector3>;  // short bone name -> local Euler degrees

// A walk cycle's two steps, long enough for a stride of about 0.75 m at the
// walkers' 1.4 m/s.
constexpr float kCycle = 1.07f;
constexpr int kKeys = 16;

// One value through a cycle, given at eight evenly spaced phases (Catmull-Rom, wrapping).
float cyclic(const float (&v)[8], float phase01) {
  const float f = phase01 * 8;
  const int i = static_cast<int>(std::floor(f));
  const float t = f - static_cast<float>(i);
  auto at = [&](int k) { return v[((k % 8) + 8) % 8]; };
  const float p0 = at(i - 1), p1 = at(i), p2 = at(i + 1), p3 = at(i + 2);
  return 0.5f * ((2 * p1) + (-p0 + p2) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t * t + (-p0 + 3 * p1 - 3 * p2 + p3) * t * t * t);
}

// The left leg through a cycle that starts as its heel strikes: phases are
// heel strike, loading, mid-stance, late stance, toe-off, early, mid and late
// swing. Degrees: the thigh forward, the knee bent, the ankle's own pitch
// (toes down positive), chosen so the sole meets the road flat in stance.
constexpr float kThigh[8] = {24, 17, 5, -7, -11, 1, 17, 26};
constexpr float kKnee[8] = {4, 15, 8, 6, 34, 58, 36, 6};
constexpr float kAnkle[8] = {6, 2, -3, -1, -10, -32, -14, 10};

Pose standPose() {
  Pose p;
  p["Spine"] = {2, 0, 0};
  p["Neck"] = {-2, 0, 0};
  for (int side = 0; side < 2; ++side) {
    const std::string S = side == 0 ? "Left" : "Right";
    const float x = side == 0 ? 1.0f : -1.0f;
    p[S + "UpLeg"] = {0, 0, -x * 2};
    p[S + "Leg"] = {3, 0, 0};
    p[S + "Foot"] = {-3, 0, 0};
    p[S + "Arm"] = {2, x * 6, x * 77};
    p[S + "ForeArm"] = {0, x * 12, 0};
  }
  return p;
}

Pose walkPose(float phase01) {
  Pose p;
  const float w = 2 * kPi * phase01;
  // The pelvis turns with the leg that swings forward and the shoulders turn
  // against it, so the head looks ahead.
  const float pelvis = 5 * std::cos(w);
  p["Hips"] = {2, pelvis, 2 * std::sin(2 * w)};
  p["Spine"] = {3, -pelvis * 0.3f, -std::sin(2 * w)};
  p["Spine1"] = {1, -pelvis * 0.5f, 0};
  p["Spine2"] = {0, -pelvis * 0.7f, 0};
  p["Neck"] = {-3, pelvis * 0.3f, 0};
  p["Head"] = {-1, pelvis * 0.2f, 0};
  for (int side = 0; side < 2; ++side) {
    const std::string S = side == 0 ? "Left" : "Right";
    const float x = side == 0 ? 1.0f : -1.0f;
    const float ph = std::fmod(phase01 + (side == 0 ? 0.0f : 0.5f), 1.0f);
    const float thigh = cyclic(kThigh, ph), knee = cyclic(kKnee, ph), ankle = cyclic(kAnkle, ph);
    p[S + "UpLeg"] = {-thigh, 0, -x * 2};
    p[S + "Leg"] = {knee, 0, 0};
    p[S + "Foot"] = {ankle, 0, 0};
    // Each arm swings with the other side's leg: forward as that leg is.
    const float other = cyclic(kThigh, std::fmod(ph + 0.5f, 1.0f));
    const float forward = (other - 7.5f) / 18.5f;  // about -1 back .. 1 forward
    p[S + "Arm"] = {-forward * 17 + 2, x * 6, x * 77};
    p[S + "ForeArm"] = {0, x * (18 + 12 * std::max(0.0f, forward)), 0};
  }
  return p;
}

// Where the bones stand in a pose (hip joint at the origin), to find how high
// the hips must be for the lower sole to touch the road.
struct Posed {
  std::vector<Vector3> at;
  std::vector<Quaternion> rot;
};

Posed forward(const Skeleton& s, const Pose& pose) {
  Posed o;
  o.at.resize(s.bones.size());
  o.rot.resize(s.bones.size());
  for (size_t i = 0; i < s.bones.size(); ++i) {
    auto it = pose.find(s.bones[i].name);
    const Quaternion local = it == pose.end() ? Quaternion::identity() : Quaternion::euler(it->second);
    const int parent = s.bones[i].parent;
    if (parent < 0) {
      o.at[i] = {};
      o.rot[i] = local;
    } else {
      o.at[i] = o.at[parent] + o.rot[parent] * s.local(static_cast<int>(i));
      o.rot[i] = o.rot[parent] * local;
    }
  }
  return o;
}

float hipHeight(const Skeleton& s, const Pose& pose) {
  const Posed p = forward(s, pose);
  float lowest = 0;
  for (const char* foot : {"LeftFoot", "RightFoot"}) {
    const int f = s.find(foot);
    // The heel and the ball of the shoe's sole, in the foot bone's space.
    for (const Vector3& sole : {Vector3{0, -0.08f, -0.08f}, Vector3{0, -0.085f, 0.17f}})
      lowest = std::min(lowest, (p.at[static_cast<size_t>(f)] + p.rot[static_cast<size_t>(f)] * sole).y);
  }
  return -lowest;
}

std::string pathOf(const Skeleton& s, int i) {
  std::string p = boneName(s.bones[static_cast<size_t>(i)].name);
  for (int b = s.bones[static_cast<size_t>(i)].parent; b >= 0; b = s.bones[static_cast<size_t>(b)].parent)
    p = boneName(s.bones[static_cast<size_t>(b)].name) + "/" + p;
  return p;
}

float round3(float v) { return std::round(v * 1000.0f) / 1000.0f; }

// A clip through poses at times; every skinned bone gets a rotation track and
// the hips a position too, at the height that keeps the lower sole on the road.
moto::AnimationClip clip(const Skeleton& s, const std::string& name, float length, const std::vector<std::pair<float, Pose>>& keys) {
  moto::AnimationClip c;
  c.name = name;
  c.length = length;
  c.loop = true;
  for (size_t i = 0; i < s.bones.size(); ++i) {
    if (!s.bones[i].skinned) continue;
    moto::AnimationTrack t;
    t.path = pathOf(s, static_cast<int>(i));
    for (auto& [time, pose] : keys) {
      t.times.push_back(time);
      auto it = pose.find(s.bones[i].name);
      t.rotations.push_back(it == pose.end() ? Quaternion::identity() : Quaternion::euler(it->second));
      if (i == 0) t.positions.push_back({0, round3(hipHeight(s, pose)), 0});
    }
    c.tracks.push_back(std::move(t));
  }
  return c;
}

json vec(const Vector3& v) { return json::array({round3(v.x), round3(v.y), round3(v.z)}); }

json skeletonObjects(const Skeleton& s, int bone, const Vector3& hips) {
  json o;
  o["name"] = boneName(s.bones[static_cast<size_t>(bone)].name);
  o["position"] = vec(bone == 0 ? hips : s.local(bone));
  for (size_t c = 0; c < s.bones.size(); ++c)
    if (s.bones[c].parent == bone) o["children"].push_back(skeletonObjects(s, static_cast<int>(c), hips));
  return o;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> walkerContent() {
  const Skeleton s = Skeleton::walker();
  std::vector<std::pair<std::string, std::string>> out;
  for (const WalkerLook& look : WalkerLook::all()) {
    for (int detail : {0, 1, 2}) {
      moto::Mesh m = buildWalker(s, look, detail);
      if (std::string e = m.validate(); !e.empty()) throw std::runtime_error(look.name + " mesh: " + e);
      static const char* const suffix[] = {"Body", "BodyFar", "BodyDistant"};
      out.push_back({"meshes/" + look.name + suffix[detail] + ".json", m.toJson()});
    }
  }
  out.push_back({"materials/Walker.json", R"({"shader": "Lit", "color": [1, 1, 1], "smoothness": 0.15})"});

  std::vector<std::pair<float, Pose>> walk;
  for (int k = 0; k <= kKeys; ++k) walk.push_back({kCycle * static_cast<float>(k) / kKeys, walkPose(static_cast<float>(k % kKeys) / kKeys)});
  Pose breathe = standPose();
  breathe["Spine1"].x += 1.2f;
  breathe["Neck"].x -= 0.7f;
  const moto::AnimationClip clips[] = {clip(s, "PedestrianWalk", kCycle, walk),
                                       clip(s, "PedestrianIdle", 3.2f, {{0, standPose()}, {1.6f, breathe}, {3.2f, standPose()}})};
  for (const auto& c : clips) out.push_back({"anim/clips/" + c.name + ".json", c.toJson()});

  json walkOn = {{"parameter", "walk"}, {"mode", "If"}};
  json walkOff = {{"parameter", "walk"}, {"mode", "IfNot"}};
  json controller = {
      {"// about", "Made by ridergen: a pedestrian stands while it pauses at a waypoint and walks while \"walk\" is set."},
      {"parameters", json::array({json{{"name", "walk"}, {"type", "Bool"}}})},
      {"layers",
       json::array({json{{"name", "Base"},
                         {"defaultState", "Idle"},
                         {"states",
                          json::array({json{{"name", "Idle"},
                                            {"clip", "PedestrianIdle"},
                                            {"transitions", json::array({json{{"to", "Walk"}, {"duration", 0.2}, {"conditions", json::array({walkOn})}}})}},
                                       json{{"name", "Walk"},
                                            {"clip", "PedestrianWalk"},
                                            {"transitions", json::array({json{{"to", "Idle"}, {"duration", 0.3}, {"conditions", json::array({walkOff})}}})}}})}}})}};
  out.push_back({"anim/controllers/Pedestrian.json", controller.dump(1)});

  const float standHips = round3(hipHeight(s, standPose()));
  for (const WalkerLook& look : WalkerLook::all()) {
    // The capsule stands on the road around the body, as tall as the walker.
    const float height = standHips + 0.79f;
    json t = {
        {"// about", "Made by apps/ridergen: a pedestrian on the rider's skeleton (no fingers); it walks its block's waypoints. Origin at the feet."},
        {"name", look.name},
        {"components",
         json::array({json{{"type", "CharacterController"}, {"center", vec({0, height * 0.5f, 0})}, {"radius", 0.28}, {"height", round3(height)}, {"stepOffset", 0.3}},
                      json{{"type", "BotHuman"}, {"speed", 1.4}, {"rotationSpeed", 3}, {"coldownStopWalk", 2}},
                      json{{"type", "Animator"}, {"controller", "Pedestrian"}},
                      json{{"type", "WalkerDetail"},
                           {"body", look.name + "/Body"},
                           {"far", look.name + "BodyFar"},
                           {"distant", look.name + "BodyDistant"},
                           {"// farFrom", "metres from the main camera beyond which the walker wears its plain body, its plainest beyond distantFrom, and is not drawn beyond hideFrom (11 pixels tall in a 720-line picture)"},
                           {"farFrom", 22},
                           {"distantFrom", 45},
                           {"hideFrom", 110}}})},
        {"children",
         json::array({skeletonObjects(s, 0, {0, standHips, 0}),
                      json{{"name", "Body"},
                           {"components", json::array({json{{"type", "SkinnedMeshRenderer"},
                                                            {"mesh", look.name + "Body"},
                                                            {"material", "Walker"},
                                                            {"rootBone", look.name + "/mixamorig:Hips"}}})}}})}};
    out.push_back({"templates/" + look.name + ".json", t.dump(1)});
  }
  return out;
}

}  // namespace ridergen
