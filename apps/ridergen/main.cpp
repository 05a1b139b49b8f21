// ridergen: makes the rider's content from code: the skinned body and helmet
// meshes, the animation clips, the animator controllers and the Rider
// template (skeleton, rig and components); and the pedestrians on the same
// skeleton (their bodies, walk and stand clips, controller and templates). Run it after changing any of it:
//   build/apps/ridergen/ridergen --out content
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "apps/ridergen/BodyMesh.h"
#include "apps/ridergen/Skeleton.h"
#include "apps/ridergen/Walker.h"
#include "engine/anim/AnimationClip.h"

namespace fs = std::filesystem;
using nlohmann::json;
using moto::Quaternion;
using moto::Vector3;

namespace ridergen {
namespace {

using Pose = std::map<std::string, Vector3>;  // short bone name -> local Euler degrees

// Fingers around a grip (or relaxed when `curl` is small).
void fingers(Pose& p, float curl) {
  // Each finger's base joint takes 0.8 of the curl and the two joints beyond it the full angle:
  // curl 38 gives the left fingers 30.4, 38 and 38 degrees of roll, and the right ones the same
  // negated.
  for (int side = 0; side < 2; ++side) {
    const std::string S = side == 0 ? "Left" : "Right";
    const float x = side == 0 ? 1.0f : -1.0f;  // left fingers point to -x: they curl down with +roll
    for (const char* f : {"Index", "Middle", "Ring", "Pinky"})
      for (int j = 1; j <= 3; ++j) p[S + "Hand" + f + std::to_string(j)] = {0, 0, x * curl * (j == 1 ? 0.8f : 1.0f)};
    // The thumb turns partly across the palm and bends far less than the fingers: at curl 38 the
    // left one gets -11.4 degrees of yaw and 15.2 of roll on each of its three joints.
    for (int j = 1; j <= 3; ++j) p[S + "HandThumb" + std::to_string(j)] = {0, -x * curl * 0.3f, x * curl * 0.4f};
  }
}

// Seated on the bike; `tuck` (degrees) bends the back further towards the tank.
Pose seated(float tuck) {
  // Only the bones named here differ from identity; skeletonObjects leaves the rest without a
  // rotation and clip keys them as identity. The same function makes the rest pose of the riding
  // templates (tuck 0) and the base of the riding clips (tuck 0 to 18).
  Pose p;
  // The three spine shares add up to the whole tuck (0.4 + 0.3 + 0.3), so the back bends 16
  // degrees plus the tuck: 34 at tuck 18.
  p["Spine"] = {6 + tuck * 0.4f, 0, 0};
  p["Spine1"] = {6 + tuck * 0.3f, 0, 0};
  p["Spine2"] = {4 + tuck * 0.3f, 0, 0};
  // Neck and head give back most of the bend so the rider goes on looking ahead. At tuck 18 they
  // take -21 and -13.4 degrees against the spine's 34, which leaves the face almost level with the
  // hips.
  p["Neck"] = {-12 - tuck * 0.5f, 0, 0};
  p["Head"] = {-8 - tuck * 0.3f, 0, 0};
  for (int side = 0; side < 2; ++side) {
    const std::string S = side == 0 ? "Left" : "Right";
    // Mirroring left to right keeps pitch (x) and flips yaw (y) and roll (z), so the sign goes on
    // y and z only. Left is +1 here because it signs angles; in ragdoll and riderTemplate left is
    // -1 because there it signs positions.
    const float x = side == 0 ? 1.0f : -1.0f;
    // Thigh, knee and foot pitch nearly cancel (-78 + 100 - 20 = 2), so the sole stays about
    // parallel to the hips' own ground plane. Change one of them and the other two need to follow.
    p[S + "UpLeg"] = {-78, 0, -x * 10};
    p[S + "Leg"] = {100, 0, 0};
    p[S + "Foot"] = {-20, 0, 0};
    p[S + "Shoulder"] = {0, x * 8, 0};
    p[S + "Arm"] = {0, x * 62, x * 38};
    p[S + "ForeArm"] = {0, x * 25, 0};
    p[S + "Hand"] = {0, 0, x * -5};
  }
  fingers(p, 38);
  return p;
}

// Upright pose used three ways: the base of StandIdle, the far end of the OnBike and OffBike
// clips, and the rest pose of the standing rider in each template.
Pose standing() {
  Pose p;
  p["Spine"] = {2, 0, 0};
  p["Neck"] = {-2, 0, 0};
  for (int side = 0; side < 2; ++side) {
    const std::string S = side == 0 ? "Left" : "Right";
    const float x = side == 0 ? 1.0f : -1.0f;
    p[S + "UpLeg"] = {0, 0, -x * 2};
    // The foot takes back the knee's 4 degrees so that the sole stays flat.
    p[S + "Leg"] = {4, 0, 0};
    p[S + "Foot"] = {-4, 0, 0};
    // Unrotated arms stretch out sideways along x, so a roll of 74 degrees is what hangs them at
    // the sides; the sign mirrors it for the right arm.
    p[S + "Arm"] = {0, x * 8, x * 74};
    p[S + "ForeArm"] = {0, x * 15, x * 4};
  }
  fingers(p, 14);
  return p;
}

// The shape a thrown rider's muscles pull towards: knees up, arms before the face.
Pose brace() {
  // The RagdollBrace clip holds this as two equal keys. Spine2, Head and the hands' own bones are
  // not listed, so the clip drives them to identity, not to the seated rest pose the ragdoll
  // template starts from.
  Pose p;
  p["Spine"] = {18, 0, 0};
  p["Spine1"] = {12, 0, 0};
  p["Neck"] = {10, 0, 0};
  for (int side = 0; side < 2; ++side) {
    const std::string S = side == 0 ? "Left" : "Right";
    const float x = side == 0 ? 1.0f : -1.0f;
    p[S + "UpLeg"] = {-50, 0, -x * 12};
    p[S + "Leg"] = {70, 0, 0};
    p[S + "Arm"] = {0, x * 45, x * 45};
    p[S + "ForeArm"] = {0, x * 35, 0};
  }
  fingers(p, 30);
  return p;
}

// Mixes two poses angle by angle, not as quaternions: t = 0 gives a, t = 1 gives b. A bone found
// in just one pose counts as unrotated in the other. Going from standing to seated at 0.3, the
// thigh pitch becomes 0 + (-78 - 0) * 0.3 = -23.4, and Spine1, which standing lacks, becomes 1.8.
Pose blend(const Pose& a, const Pose& b, float t) {
  Pose out = a;
  for (auto& [k, v] : b) {
    Vector3 from = a.count(k) ? a.at(k) : Vector3{};
    out[k] = from + (v - from) * t;
  }
  // Bones that b lacks were not reached by the loop above and still hold a's full angle; they fade
  // towards zero here.
  for (auto& [k, v] : a)
    if (!b.count(k)) out[k] = v * (1 - t);
  return out;
}

// Builds the slash-separated path from the root bone down to bone i by climbing the parents and
// putting each name in front. A negative parent ends the climb. Tracks, constraints and root bones
// all find their objects by these paths, so they must nest just as skeletonObjects nests the
// bones.
std::string pathOf(const Skeleton& s, int i) {
  std::string p = boneName(s.bones[i].name);
  for (int b = s.bones[i].parent; b >= 0; b = s.bones[b].parent) p = boneName(s.bones[b].name) + "/" + p;
  return p;
}

// A clip through the given poses at the given times; every animated bone of
// the skeleton gets a track so cross-fades never leave a bone behind.
moto::AnimationClip clip(const Skeleton& s, const std::string& name, float length, bool loop,
                         const std::vector<std::pair<float, Pose>>& keys) {
  moto::AnimationClip c;
  c.name = name;
  c.length = length;
  c.loop = loop;
  // Starts at 1 because bone 0 is the root: clips leave the hips alone, and in the riding template
  // HipIK moves them instead. A rotation given for the root in a pose would have no effect on a
  // clip.
  for (size_t i = 1; i < s.bones.size(); ++i) {
    if (!s.bones[i].skinned) continue;
    moto::AnimationTrack t;
    t.path = pathOf(s, static_cast<int>(i));
    // Every track gets all the key times, so times and rotations stay equal in length. Keys are
    // stored in the order given, so callers list them by rising time.
    for (auto& [time, pose] : keys) {
      t.times.push_back(time);
      auto it = pose.find(s.bones[i].name);
      // A bone the pose doesn't mention still gets an identity key. Skipping it would leave the
      // track short of a rotation for that time.
      t.rotations.push_back(it == pose.end() ? Quaternion::identity() : Quaternion::euler(it->second));
    }
    c.tracks.push_back(std::move(t));
  }
  return c;
}

// Works on its own copy, so the pose passed in can serve again as the clip's first and last key.
// The neck gives back 0.6 of the chest's movement to steady the head. Spine1 is created when the
// pose lacks it: standing with amount 1.2 gets Spine1 at 1.2 and Neck at -2 - 0.72 = -2.72.
Pose breathe(Pose p, float amount) {
  p["Spine1"].x += amount;
  p["Neck"].x -= amount * 0.6f;
  return p;
}

// Makes the folders on the way and replaces a file that is already there. A file that can't be
// opened leaves the stream failed, which the check after the output turns into an exception; main
// reports it and exits with 1. Files written before that stay on disk.
void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file);
  out << text << "\n";
  if (!out) throw std::runtime_error("can't write " + file.string());
  std::cout << "wrote " << file.string() << "\n";
}

// Rounds to three decimals, a millimetre for positions and a thousandth of a degree for angles.
json vec(const Vector3& v) {
  auto r = [](float x) { return std::round(x * 1000.0f) / 1000.0f; };
  return json::array({r(v.x), r(v.y), r(v.z)});
}

// The skeleton as objects, bones as children of their parents, in the pose
// given (the template's rest pose: the grip, so the hand pose keeps it).
json skeletonObjects(const Skeleton& s, const Pose& rest, int bone, int layer, bool tagged) {
  // Builds one bone and calls itself for each bone that names it as parent, so bone 0 yields the
  // whole tree. Layer and tag pass unchanged to every descendant. Children come out in skeleton
  // order, and a bone without any gets no children entry at all.
  json o;
  o["name"] = boneName(s.bones[bone].name);
  o["layer"] = layer;
  if (tagged) o["tag"] = "TrackedLimb";
  o["position"] = vec(s.local(bone));
  if (auto it = rest.find(s.bones[bone].name); it != rest.end()) o["rotation"] = vec(it->second);
  for (size_t c = 0; c < s.bones.size(); ++c)
    if (s.bones[c].parent == bone) o["children"].push_back(skeletonObjects(s, rest, static_cast<int>(c), layer, tagged));
  return o;
}

// Searches depth first and returns the first object of that name, the starting one included, or
// null. The pointer leads into the tree passed in, so a change through it must come before that
// tree is copied into a larger one. Callers dereference it straight away: the name has to exist.
json* findChild(json& o, const std::string& name) {
  if (o.value("name", "") == name) return &o;
  if (o.contains("children"))
    for (auto& c : o["children"])
      if (json* f = findChild(c, name)) return f;
  return nullptr;
}

// The defaults are the first bike's seat, and riderTemplate measures the other bikes' shift
// against them.
struct RiderLayout {
  // Where the rider's hips sit on the bike (bike space) and how far forward
  // the whole rider is pitched; the rig targets are given in bike space and
  // turned into the rider's own.
  Vector3 seat{0, 0.70f, -0.18f};
  // Written to the template twice, as the root's own rotation and as duralperso's rotationOffset,
  // so both change together.
  float pitch = 20;
  // Off a wheelie the bike holds the rider 5 degrees further forward than the
  // template's pitch (duralperso's leanFowardAngle rests there), and that is
  // the pose the hands must meet the grips in.
  float restLean = 5;
  // Moves the origin to the hips, then undoes the full 25 degree lean. The seat itself maps to
  // zero. The first bike's right grip lies (0.30, 0.05, 0.54) from the seat and comes out at about
  // (0.30, 0.274, 0.468): higher and nearer in the leaning rider's own axes.
  Vector3 toRider(const Vector3& bike) const {
    return Quaternion::inverse(Quaternion::euler(pitch + restLean, 0, 0)) * (bike - seat);
  }
};

// One bike's fit, in bike space, read off its model: the hips a few cm above
// the seat's top at its middle, the right grip (the left mirrors it) and the
// right peg. A template instance can't move the objects inside it, so each
// bike gets a rider template of its own, alike but for these.
struct BikeFit {
  // Names the template's file only. The root object inside is called Rider for every bike, because
  // all paths in the template start with that name.
  std::string templateName;
  // Grip and peg are given for the right side, with positive x; riderTemplate negates x for the
  // left.
  Vector3 seat, grip, peg;
};

// The first entry's seat equals RiderLayout's default, so its hints need no shift. RiderBike2, for
// one, shifts them by (0, -0.05, -0.12).
const std::vector<BikeFit> kFits = {
    {"Rider", {0, 0.70f, -0.18f}, {0.30f, 0.75f, 0.36f}, {0.17f, 0.30f, -0.12f}},
    // The trail bike's tall flat seat and wide bars; its pegs sit as high as the street bike's.
    {"RiderBike1", {0, 0.72f, -0.20f}, {0.34f, 0.76f, 0.39f}, {0.17f, 0.31f, -0.14f}},
    // The tourer's low, deep seat, and pegs behind the flat twin's cylinders.
    {"RiderBike2", {0, 0.65f, -0.30f}, {0.29f, 0.71f, 0.32f}, {0.19f, 0.26f, -0.22f}},
    {"RiderBike3", {0, 0.66f, -0.32f}, {0.31f, 0.72f, 0.36f}, {0.18f, 0.27f, -0.24f}},
};

// A bare marker object with a position and no rotation. Its position counts from its parent; the
// rig and constraint objects above it set no position of their own, so values from toRider can be
// used as they are.
json target(const std::string& name, const Vector3& local) {
  return json{{"name", name}, {"layer", 2}, {"position", vec(local)}};
}

// Makes one constraint object together with its target and hint as children. Root, mid and tip are
// full bone paths from the template's root, while targetName and hintName are plain names that get
// their path here.
json twoBone(const std::string& name, const std::string& rigPath, const std::string& root, const std::string& mid,
             const std::string& tip, const Vector3& targetPos, const Vector3& hintPos, const std::string& targetName,
             const std::string& hintName, float rotationWeight) {
  json o{{"name", name}, {"layer", 2}};
  // The target and hint paths are worked out from the nesting, so rigPath must be where the caller
  // really hangs this object, and the names must match the two children made below.
  const std::string self = rigPath + "/" + name;
  o["components"] = json::array({json{{"type", "TwoBoneIKConstraint"},
                                      {"root", root},
                                      {"mid", mid},
                                      {"tip", tip},
                                      {"target", self + "/" + targetName},
                                      {"hint", self + "/" + hintName},
                                      {"targetRotationWeight", rotationWeight}}});
  o["children"] = json::array({target(targetName, targetPos), target(hintName, hintPos)});
  return o;
}

// The ragdoll: the same skeleton with rigid bodies on eleven bones (masses of
// a 75 kg rider) and configurable joints with a person's angular limits, the
// skinned body and helmet on it, an animated copy whose pose the joints pull
// towards, and a camera holder.
json ragdoll(const Skeleton& s, const RiderLayout& L) {
  // One row per body. The table is filled in by position, so the field order matters to every row
  // below.
  struct Part {
    // The short name without the skeleton's prefix; boneName and pathOf turn it into the object's
    // name and path.
    std::string bone;
    float mass;
    json collider;
    // Joint limits in degrees: x low/high, y, z (all limited, so the followers keep them).
    float xLow, xHigh, y, z;
    // Directions in the bone's own space: the x limits turn about axis, and secondary fixes the
    // second joint axis.
    Vector3 axis, secondary;
  };
  // The direction number picks the axis the capsule lies along: 0 is x for the arms, 1 is y for
  // the legs. The centre lies partway along the limb since a bone's origin is at its joint.
  auto capsule = [](Vector3 c, float r, float h, int dir) {
    return json{{"type", "CapsuleCollider"}, {"center", vec(c)}, {"radius", r}, {"height", h}, {"direction", dir}};
  };
  auto box = [](Vector3 c, Vector3 size) { return json{{"type", "BoxCollider"}, {"center", vec(c)}, {"size", vec(size)}}; };
  // 12.9 + 23 + 5.5 + 2 x (2.1 + 1.7) + 2 x (8 + 5) = 75 kg.
  std::vector<Part> parts = {
      {"Hips", 12.9f, box({0, 0.0f, 0}, {0.32f, 0.2f, 0.22f}), 0, 0, 0, 0, {}, {}},
      {"Spine2", 23, box({0, -0.04f, 0}, {0.36f, 0.4f, 0.22f}), -25, 50, 30, 25, {1, 0, 0}, {0, 1, 0}},
      {"Head", 5.5f, json{{"type", "SphereCollider"}, {"center", vec({0, 0.1f, 0.01f})}, {"radius", 0.14}}, -40, 50, 60, 35, {1, 0, 0}, {0, 1, 0}},
  };
  for (int side = 0; side < 2; ++side) {
    const std::string S = side == 0 ? "Left" : "Right";
    // This sign places things, and left is at negative x, so it is the reverse of the sign in the
    // pose functions.
    const float x = side == 0 ? -1.0f : 1.0f;
    const std::string arm = S + "Arm", fore = S + "ForeArm", up = S + "UpLeg", leg = S + "Leg";
    // Shoulder: a ball; elbow: a hinge about the bone's up axis (bending forward).
    parts.push_back({arm, 2.1f, capsule({x * 0.15f, 0, 0}, 0.055f, 0.36f, 0), -80, 80, 80, 85, {0, 0, 1}, {0, 1, 0}});
    // The hinge axis flips with the side so that one range, 0 to 145, bends both elbows forward.
    // The seated pose agrees: the left forearm yaws +25 about +y and the right -25, which is +25
    // about -y. The shoulder needs no flip because its range is symmetric.
    parts.push_back({fore, 1.7f, capsule({x * 0.18f, 0, 0}, 0.045f, 0.44f, 0), 0, 145, 5, 5, {0, x * -1.0f, 0}, {1, 0, 0}});
    // Hip: flexes forward a long way, back a little; knee: a hinge bending back.
    parts.push_back({up, 8, capsule({0, -0.21f, 0}, 0.08f, 0.5f, 1), -30, 110, 40, 30, {-1, 0, 0}, {0, 0, 1}});
    // The knee bends towards positive pitch, the way the poses do it (seated has 100, within 0 to
    // 140). The hip row turns about -x instead, since lifting the thigh is a negative pitch: the
    // seated -78 reads as +78 there, within -30 to 110.
    parts.push_back({leg, 5, capsule({0, -0.24f, 0.02f}, 0.06f, 0.56f, 1), 0, 140, 5, 5, {1, 0, 0}, {0, 1, 0}});
  }
  // Both the physical skeleton and the animated copy start from this one pose, so neither begins
  // offset from the other.
  Pose rest = seated(0);
  json hips = skeletonObjects(s, rest, 0, 9, false);
  (void)L;  // the ragdoll's origin is its hip joint, like the rider's
  auto bodyPath = [&](const std::string& b) { return "RiderRagdoll/" + pathOf(s, s.find(b)); };
  // Finds the nearest ancestor that carries a body, passing over bones that have none, such as the
  // neck. A joint therefore always connects two entries of the parts table. The result is empty
  // when no ancestor has a body, which is why the hips get no joint.
  auto parentBody = [&](const std::string& b) {
    for (int p = s.bones[s.find(b)].parent; p >= 0; p = s.bones[p].parent)
      for (auto& part : parts)
        if (s.bones[p].name == part.bone) return bodyPath(part.bone);
    return std::string();
  };
  for (auto& part : parts) {
    // Points into the hips tree, so the components land on the bone itself.
    json* o = findChild(hips, boneName(part.bone));
    json comps = json::array();
    comps.push_back(json{{"type", "Rigidbody"}, {"mass", part.mass}, {"drag", 0.05}, {"angularDrag", 3}, {"collisionDetectionMode", 1}});
    comps.push_back(part.collider);
    // The hips are the root of the chain and move freely; the other ten bodies each hang on one
    // joint.
    if (part.bone != "Hips") {
      auto lim = [](float v) { return json{{"limit", v}}; };
      comps.push_back(json{{"type", "ConfigurableJoint"},
                           {"connectedBody", parentBody(part.bone)},
                           {"axis", vec(part.axis)},
                           {"secondaryAxis", vec(part.secondary)},
                           {"xMotion", 0}, {"yMotion", 0}, {"zMotion", 0},
                           {"angularXMotion", 1}, {"angularYMotion", 1}, {"angularZMotion", 1},
                           {"lowAngularXLimit", lim(part.xLow)}, {"highAngularXLimit", lim(part.xHigh)},
                           {"angularYLimit", lim(part.y)}, {"angularZLimit", lim(part.z)}});
    }
    (*o)["components"] = comps;
  }
  json* head = findChild(hips, boneName("Head"));
  (*head)["children"].push_back(
      json{{"name", "Helmet"}, {"layer", 9}, {"components", json::array({json{{"type", "MeshRenderer"}, {"mesh", "RiderHelmet"}, {"material", "RiderGear"}}})}});
  // Built afresh instead of copied from hips, which by now carries bodies, colliders, joints and
  // the helmet. The copy must be bare bones for the Animator to pose. It is also the only skeleton
  // whose bones get the tag.
  json copyHips = skeletonObjects(s, rest, 0, 9, true);
  copyHips["position"] = hips["position"];
  // Members whose names start with two slashes are notes for whoever reads the file; JSON has no
  // comments, so they are ordinary strings.
  return json{
      {"// about", "Made by apps/ridergen. The physical skeleton comes first: the crash camera follows the first child."},
      {"name", "RiderRagdoll"},
      {"layer", 9},
      {"components",
       json::array({json{{"type", "foiprochao2"},
                         {"CharacterCopyAnimations", "RiderRagdoll/AnimatedCopy"},
                         {"// bodyPartMass", "0 keeps each bone's own mass (a 75 kg rider); a number gives every jointed bone that mass"},
                         {"bodyPartMass", 0},
                         {"// Stiffness", "muscle tone, in N m per radian: 40 and 2 pull the limbs towards the brace pose and let the body settle (the physics holds a drive on several axes to what a limb's light twist can take at its step, so on the forearms both act softer than set)"},
                         {"Stiffness", 40},
                         {"jointAngularDamping", 2}},
                    json{{"type", "CameraHolder"}, {"camera", "RiderRagdoll/RagdollCamera"}},
                    json{{"type", "NetworkObject"},
                         {"// why", "only the ragdoll server calls spawn it; a crash's own ragdoll is a plain local copy that never spawns"}}})},
      {"children",
       json::array({hips,
                    json{{"name", "Body"},
                         {"layer", 9},
                         {"components", json::array({json{{"type", "SkinnedMeshRenderer"},
                                                          {"mesh", "RiderBody"},
                                                          {"material", "RiderGear"},
                                                          {"rootBone", bodyPath("Hips")}}})}},
                    json{{"name", "AnimatedCopy"},
                         {"layer", 9},
                         {"components", json::array({json{{"type", "Animator"}, {"controller", "RagdollPose"}}})},
                         {"children", json::array({copyHips})}},
                    json{{"name", "RagdollCamera"},
                         {"layer", 9},
                         {"active", false},
                         {"// about", "draws nothing: the follow camera shows the crash; this marks the ragdoll's own view"},
                         {"components", json::array({json{{"type", "Camera"}, {"depth", -5}, {"cullingMask", 0}, {"clearFlags", 4}}})}}})}};
}

}  // namespace

json riderTemplate(const Skeleton& s, const BikeFit& fit);

// Writes everything from one Skeleton, so the meshes, track paths and templates agree on bones and
// names. File stems are the names other content refers to: RiderBody, RiderGear, MotoIdle and so
// on. Rename one and its users below must change too. Errors leave as exceptions, with the files
// written so far kept.
int run(const fs::path& out) {
  const Skeleton s = Skeleton::humanoid();
  moto::Mesh body = buildBody(s);
  // Checked before writing, so a body mesh that fails never replaces the one on disk.
  if (std::string e = body.validate(); !e.empty()) throw std::runtime_error("body mesh: " + e);
  write(out / "meshes" / "RiderBody.json", body.toJson());
  moto::Mesh helmet = buildHelmet();
  write(out / "meshes" / "RiderHelmet.json", helmet.toJson());
  write(out / "materials" / "RiderGear.json", R"({"shader": "Lit", "color": [1, 1, 1], "smoothness": 0.35})");

  // --- clips ---
  const Pose idle = seated(0), go = seated(6), ride = seated(18), air = seated(10);
  // The two poses differ in the thighs alone: one at -60 while the other is at -88, either side of
  // the seated -78, then swapped. Playing A, B, A makes the legs paddle in turn.
  Pose reverseA = seated(0), reverseB = seated(0);
  for (auto* p : {&reverseA, &reverseB}) (void)p;
  reverseA["LeftUpLeg"] = {-60, 0, -12};
  reverseA["RightUpLeg"] = {-88, 0, 10};
  reverseB["LeftUpLeg"] = {-88, 0, -12};
  reverseB["RightUpLeg"] = {-60, 0, 10};
  const Pose stand = standing();
  // Looping clips end on the pose they start with, so the wrap doesn't jump. OnBike and OffBike
  // run once and mirror each other: standing 0.3 towards idle and idle 0.7 towards standing are
  // the same mix, with a thigh pitch of -23.4 in both.
  std::vector<moto::AnimationClip> clips = {
      clip(s, "MotoIdle", 2.0f, true, {{0, idle}, {1.0f, breathe(idle, 1.5f)}, {2.0f, idle}}),
      clip(s, "MotoIdleToStart", 1.0f, true, {{0, go}, {0.5f, breathe(go, 1.0f)}, {1.0f, go}}),
      clip(s, "MotoRide", 1.0f, true, {{0, ride}, {0.5f, breathe(ride, 0.8f)}, {1.0f, ride}}),
      clip(s, "MotoReverse", 1.2f, true, {{0, reverseA}, {0.6f, reverseB}, {1.2f, reverseA}}),
      clip(s, "MotoAir", 1.0f, true, {{0, air}, {0.5f, breathe(air, 2.0f)}, {1.0f, air}}),
      clip(s, "OnBike", 0.8f, false, {{0, blend(stand, idle, 0.3f)}, {0.8f, idle}}),
      clip(s, "OffBike", 0.8f, false, {{0, idle}, {0.8f, blend(idle, stand, 0.7f)}}),
      clip(s, "StandIdle", 3.0f, true, {{0, stand}, {1.5f, breathe(stand, 1.2f)}, {3.0f, stand}}),
      clip(s, "RagdollBrace", 1.0f, true, {{0, brace()}, {1.0f, brace()}}),
  };
  for (auto& c : clips) write(out / "anim" / "clips" / (c.name + ".json"), c.toJson());

  // --- controllers ---
  json speedUp = {{"parameter", "Speed"}, {"mode", "Greater"}, {"threshold", 0.5}};
  // Air always returns to Ride, so a bike that lands standing still passes through Ride on its way
  // to Idle. Ride's blend runs from 0.5 to 14, with both clips equal at 7.25. No transition leads
  // into OnBike or OffBike, so those must be started by name; OnBike then moves on to Idle at its
  // end, while OffBike stays.
  json rider = {
      {"// about", "Made by ridergen. The clip names matter: the rider's left foot follows MotoIdle, MotoIdleToStart and MotoReverse."},
      {"parameters", json::array({json{{"name", "Speed"}, {"type", "Float"}}, json{{"name", "isAirborne"}, {"type", "Bool"}}})},
      {"layers",
       json::array({json{
           {"name", "Base"},
           {"defaultState", "Idle"},
           {"states",
            json::array({
                json{{"name", "Idle"},
                     {"clip", "MotoIdle"},
                     {"transitions",
                      json::array({json{{"to", "Ride"}, {"duration", 0.25}, {"conditions", json::array({speedUp})}},
                                   json{{"to", "Reverse"},
                                        {"duration", 0.25},
                                        {"conditions", json::array({json{{"parameter", "Speed"}, {"mode", "Less"}, {"threshold", -0.3}}})}},
                                   json{{"to", "Air"},
                                        {"duration", 0.2},
                                        {"conditions", json::array({json{{"parameter", "isAirborne"}, {"mode", "If"}}})}}})}},
                json{{"name", "Ride"},
                     {"// blend", "MotoIdleToStart leads while pulling away and when coming to a stop, so the foot goes down"},
                     {"blend",
                      {{"parameter", "Speed"},
                       {"motions", json::array({json{{"clip", "MotoIdleToStart"}, {"threshold", 0.5}},
                                                json{{"clip", "MotoRide"}, {"threshold", 14}}})}}},
                     {"transitions",
                      json::array({json{{"to", "Idle"},
                                        {"duration", 0.3},
                                        {"conditions", json::array({json{{"parameter", "Speed"}, {"mode", "Less"}, {"threshold", 0.3}}})}},
                                   json{{"to", "Air"},
                                        {"duration", 0.2},
                                        {"conditions", json::array({json{{"parameter", "isAirborne"}, {"mode", "If"}}})}}})}},
                json{{"name", "Reverse"},
                     {"clip", "MotoReverse"},
                     {"transitions",
                      json::array({json{{"to", "Idle"},
                                        {"duration", 0.25},
                                        {"conditions", json::array({json{{"parameter", "Speed"}, {"mode", "Greater"}, {"threshold", -0.1}}})}}})}},
                json{{"name", "Air"},
                     {"clip", "MotoAir"},
                     {"transitions",
                      json::array({json{{"to", "Ride"},
                                        {"duration", 0.3},
                                        {"conditions", json::array({json{{"parameter", "isAirborne"}, {"mode", "IfNot"}}})}}})}},
                json{{"name", "OnBike"}, {"clip", "OnBike"}, {"transitions", json::array({json{{"to", "Idle"}, {"duration", 0.2}, {"exitTime", 1}}})}},
                json{{"name", "OffBike"}, {"clip", "OffBike"}},
            })}}})}};
  write(out / "anim" / "controllers" / "Rider.json", rider.dump(1));
  // A controller with one layer and one state, enough to hold a single looping clip.
  json single = [](const char* state, const char* clipName) {
    return json{{"layers", json::array({json{{"name", "Base"}, {"defaultState", state},
                                             {"states", json::array({json{{"name", state}, {"clip", clipName}}})}}})}};
  }("Stand", "StandIdle");
  write(out / "anim" / "controllers" / "Standing.json", single.dump(1));
  // The same document is reused for the ragdoll, so Standing.json has to be written before these
  // edits. State name and defaultState change together, or the layer would start in a state that
  // doesn't exist.
  single["layers"][0]["defaultState"] = "Brace";
  single["layers"][0]["states"][0] = json{{"name", "Brace"}, {"clip", "RagdollBrace"}};
  write(out / "anim" / "controllers" / "RagdollPose.json", single.dump(1));

  for (const BikeFit& fit : kFits) write(out / "templates" / (fit.templateName + ".json"), riderTemplate(s, fit).dump(1));
  write(out / "templates" / "RiderRagdoll.json", ragdoll(s, RiderLayout{}).dump(1));
  // Walker files arrive as finished text with their paths relative to the content folder.
  for (const auto& [file, text] : walkerContent()) write(out / file, text);
  return 0;
}

// The rider on one bike: the skeleton, body and helmet, the rig with its
// targets on that bike's seat, grips and pegs, and the rider's components.
json riderTemplate(const Skeleton& s, const BikeFit& fit) {
  RiderLayout L;
  // Must be set before the first toRider call below, as each target is measured from this seat.
  L.seat = fit.seat;
  // Hints and the foot on the road keep their place about the hips from bike to bike.
  const Vector3 shift = fit.seat - RiderLayout{}.seat;
  Pose rest = seated(0);
  json hips = skeletonObjects(s, rest, 0, 2, false);
  // Full path of a bone in the riding skeleton. The standing rider's bones sit under
  // Rider/StandingRider instead and are not reached by it.
  auto bonePath = [&](const std::string& b) { return "Rider/" + pathOf(s, s.find(b)); };
  // The helmet rides on the head bone.
  json* head = findChild(hips, boneName("Head"));
  (*head)["children"].push_back(json{{"name", "Capacetes"},
                                     {"layer", 2},
                                     {"children", json::array({json{{"name", "Helmet"},
                                                                    {"layer", 2},
                                                                    {"components", json::array({json{{"type", "MeshRenderer"},
                                                                                                     {"mesh", "RiderHelmet"},
                                                                                                     {"material", "RiderGear"}}})}}})}});
  const std::string rig = "Rider/Rig 1";
  // The constraints are added through a reference to this object's children, and the object is
  // copied into the template at the end, so anything added to the rig must come before that.
  json rigObj = {{"name", "Rig 1"}, {"layer", 2}, {"components", json::array({json{{"type", "Rig"}, {"weight", 1}}})}};
  json& rc = rigObj["children"];
  // Hips follow their target, which the IK driver turns with the bike.
  rc.push_back(json{{"name", "HipIK"},
                    {"layer", 2},
                    {"components", json::array({json{{"type", "MultiParentConstraint"},
                                                     {"constrainedObject", bonePath("Hips")},
                                                     {"sources", json::array({json{{"object", rig + "/HipIK/HipTarget"}, {"weight", 1}}})}}})},
                    {"children", json::array({target("HipTarget", {0, 0, 0})})}});
  // The chest: a two-bone chain up the spine whose target swings about the hips.
  rc.push_back(twoBone("ChestIK", rig, bonePath("Spine"), bonePath("Spine1"), bonePath("Spine2"), {0, 0.34f, 0},
                       {0, 0.22f, -0.4f}, "ChestTarget", "ChestHint", 1));
  // The aim point is shifted with the seat, which toRider then subtracts, so it stays 0.9 m above
  // and 6.18 m ahead of the hips on every bike, before the lean is undone.
  rc.push_back(json{{"name", "HeadIK"},
                    {"layer", 2},
                    {"components", json::array({json{{"type", "MultiAimConstraint"},
                                                     {"constrainedObject", bonePath("Head")},
                                                     {"aimAxis", json::array({0, 0, 1})},
                                                     {"keepUpright", true},
                                                     {"limits", json::array({0, 50})},
                                                     {"sources", json::array({json{{"object", rig + "/HeadIK/HeadTarget"}, {"weight", 1}}})}}})},
                    {"children", json::array({target("HeadTarget", L.toRider(Vector3{0, 1.6f, 6} + shift))})}});
  for (int side = 0; side < 2; ++side) {
    const std::string S = side == 0 ? "Left" : "Right";
    const float x = side == 0 ? -1.0f : 1.0f;
    // The peg comes from the bike as it is, while the knee hint moves with the seat. The hint lies
    // well ahead of the leg, so the knee bends forward.
    const Vector3 peg{x * fit.peg.x, fit.peg.y, fit.peg.z}, knee = Vector3{x * 0.32f, 0.7f, 0.6f} + shift;
    rc.push_back(twoBone(S + "FootIK", rig, bonePath(S + "UpLeg"), bonePath(S + "Leg"), bonePath(S + "Foot"), L.toRider(peg),
                         L.toRider(knee), S + "FootTarget", S + "KneeHint", 0));
    // This second constraint drives the same left leg as LeftFootIK; the controller component
    // below is given both paths. Its target follows the seat only in z, because the road is no
    // lower for a lower seat: on RiderBike2 it is at y -0.25 and z -0.14 in bike space.
    if (side == 0)
      // At a standstill the left foot stands on the road beside the bike.
      rc.push_back(twoBone("LeftFootIdleIK", rig, bonePath("LeftUpLeg"), bonePath("LeftLeg"), bonePath("LeftFoot"),
                           L.toRider({-0.33f, -0.25f, -0.02f + shift.z}), L.toRider(Vector3{-0.5f, 0.5f, 0.5f} + shift), "LeftFootGround", "LeftKneeHint", 0));
    // The elbow hint is further out than the grip (0.55 against 0.30 to 0.34), which sends the
    // elbows outward.
    const Vector3 grip{x * fit.grip.x, fit.grip.y, fit.grip.z}, elbow = Vector3{x * 0.55f, 0.8f, -0.1f} + shift;
    rc.push_back(twoBone(S + "HandIK", rig, bonePath(S + "Arm"), bonePath(S + "ForeArm"), bonePath(S + "Hand"), L.toRider(grip),
                         L.toRider(elbow), S + "HandTarget", S + "ElbowHint", 0));
  }

  // A complete second skeleton in the upright pose, kept inactive in the template and named to
  // aiaiacontrolador as its externalCharacter.
  json standingHips = skeletonObjects(s, standing(), 0, 2, false);
  // The root bone's path is written out in full here, so it has to match boneName's prefix if that
  // ever changes.
  json standingRider = {
      {"name", "StandingRider"},
      {"layer", 2},
      {"active", false},
      {"components", json::array({json{{"type", "Animator"}, {"controller", "Standing"}}})},
      {"children", json::array({standingHips, json{{"name", "Body"},
                                                   {"layer", 2},
                                                   {"components", json::array({json{{"type", "SkinnedMeshRenderer"},
                                                                                    {"mesh", "RiderBody"},
                                                                                    {"material", "RiderGear"},
                                                                                    {"rootBone", "Rider/StandingRider/mixamorig:Hips"}}})}}})}};
  json* standingHead = findChild(standingRider, boneName("Head"));
  (*standingHead)["children"].push_back(
      json{{"name", "Helmet"}, {"layer", 2}, {"components", json::array({json{{"type", "MeshRenderer"}, {"mesh", "RiderHelmet"}, {"material", "RiderGear"}}})}});

  // Must follow the nesting built above: the helmet lies inside Capacetes on the riding skeleton's
  // head. The standing rider's helmet hangs straight on its head bone.
  const std::string helmetPath = bonePath("Head") + "/Capacetes/Helmet";
  // The riding hips come first among the children, so the search for the hands at the end finds
  // theirs and not the standing rider's. MaxMin turns the seat's negative z into distances behind
  // the bike's origin, in whole centimetres: 0.26 and 0.18 for the first bike, 0.40 and 0.32 for
  // RiderBike3.
  json riderT = {
      {"// about", "Made by apps/ridergen (run it again after changing the rider there). Origin at the hip joint; the bike places it on the seat."},
      {"name", "Rider"},
      {"layer", 2},
      {"rotation", json::array({L.pitch, 0, 0})},
      {"components",
       json::array({
           json{{"type", "Animator"}, {"controller", "Rider"}},
           json{{"type", "RigBuilder"}, {"layers", json::array({json{{"rig", rig}}})}},
           json{{"type", "CapsuleCollider"}, {"isTrigger", true}, {"center", json::array({0, 0.25, 0.05})}, {"radius", 0.22}, {"height", 1.0}},
           json{{"type", "aiaiacontrolador"},
                {"hipIK", rig + "/HipIK"},
                {"chestIK", rig + "/ChestIK"},
                {"leftFootIK", rig + "/LeftFootIK"},
                {"leftFootIdleIK", rig + "/LeftFootIdleIK"},
                {"headIK", rig + "/HeadIK"},
                {"characterGeometry", "Rider/Body"},
                {"capacetes", bonePath("Head") + "/Capacetes"},
                {"helmet", helmetPath},
                {"externalCharacter", "Rider/StandingRider"}},
           json{{"type", "duralperso"},
                {"// chestIKRange", "the chest follows its target at 0.7 standing still and fully once pickUpSpeed reaches 1"},
                {"chestIKRange", json::array({0.7, 1})},
                {"// headIKRange", "the head looks ahead from walking pace on"},
                {"headIKRange", json::array({0.3, 1})},
                {"// MaxMin", "seat positions: 8 cm further back on a wheelie than the seat's middle, where it sits otherwise"},
                {"MaxMin", json::array({std::round((0.08 - fit.seat.z) * 100) / 100, std::round(-double(fit.seat.z) * 100) / 100})},
                {"// rotationOffset", "the rider leans 20 degrees forward over the tank; the chest as much again"},
                {"rotationOffset", json::array({L.pitch, 0, 0})}},
       })},
      {"children", json::array({hips,
                                json{{"name", "Body"},
                                     {"layer", 2},
                                     {"components", json::array({json{{"type", "SkinnedMeshRenderer"},
                                                                      {"mesh", "RiderBody"},
                                                                      {"material", "RiderGear"},
                                                                      {"rootBone", bonePath("Hips")}}})}},
                                rigObj, standingRider})}};
  // Both hands hold the pose of the grip and open on the ground.
  for (const char* h : {"LeftHand", "RightHand"})
    (*findChild(riderT, boneName(h)))["components"] = json::array({json{{"type", "quenolcontrole"}}});
  return riderT;
}

}  // namespace ridergen

// Exit codes: 0 when all is written or help was asked for, 1 when generating fails, 2 for a bad
// argument.
int main(int argc, char** argv) {
  // Relative to the working directory, so without --out the tool expects to be run from the folder
  // that holds content.
  fs::path out = "content";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // With --out as the last word there is no folder to take, so it falls through to the unknown
    // argument error. If it is given twice, the later folder wins.
    if (a == "--out" && i + 1 < argc) out = argv[++i];
    else if (a == "--help") {
      std::cout << "ridergen --out CONTENT_DIR: writes the rider's and the pedestrians' meshes, clips, controllers and templates\n";
      return 0;
    } else {
      std::cerr << "ridergen: unknown argument '" << a << "' (try --help)\n";
      return 2;
    }
  }
  // Catches failed writes and folder creation as well as a rejected mesh, so each ends in one
  // message on stderr.
  try {
    return ridergen::run(out);
  } catch (const std::exception& e) {
    std::cerr << "ridergen: " << e.what() << "\n";
    return 1;
  }
}
