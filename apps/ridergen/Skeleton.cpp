/*
 * Builds the rider's bind pose as a flat list of bones that refer to their parents by index.
 * Positions are stored in rider space, and the offset from a parent is worked out on demand. The
 * walker skeleton is filtered from the full one, so both share the same proportions. In both lists
 * the hips come first and a parent precedes its children, which lets a pose be resolved in one
 * forward pass.
 */
#include "apps/ridergen/Skeleton.h"

namespace ridergen {

using moto::Vector3;

std::string boneName(const std::string& s) { return "mixamorig:" + s; }

int Skeleton::find(const std::string& name) const {
  for (size_t i = 0; i < bones.size(); ++i)
    if (bones[i].name == name) return static_cast<int>(i);
  return -1;
}

Vector3 Skeleton::local(int i) const {
  const Bone& b = bones[i];
  return b.parent < 0 ? b.position : b.position - bones[b.parent].position;
}

Skeleton Skeleton::humanoid() {
  Skeleton s;
  auto add = [&](const std::string& n, const std::string& parent, Vector3 p, bool skinned = true) {
    // The parent is looked up among the bones added so far, so it must be added first; an unknown
    // name gives -1, which would make the bone another root.
    s.bones.push_back({n, parent.empty() ? -1 : s.find(parent), p, skinned});
  };
  // A rider of about 1.8 m: the hip joint stands 1.02 m above the soles.
  add("Hips", "", {0, 0, 0});
  add("Spine", "Hips", {0, 0.10f, 0});
  add("Spine1", "Spine", {0, 0.22f, 0});
  add("Spine2", "Spine1", {0, 0.34f, 0});
  add("Neck", "Spine2", {0, 0.48f, 0});
  add("Head", "Neck", {0, 0.57f, 0.01f});
  add("HeadTop_End", "Head", {0, 0.77f, 0.01f}, false);
  for (int side = 0; side < 2; ++side) {
    const std::string S = side == 0 ? "Left" : "Right";
    const float x = side == 0 ? -1.0f : 1.0f;
    add(S + "Shoulder", "Spine2", {x * 0.05f, 0.44f, 0});
    add(S + "Arm", S + "Shoulder", {x * 0.18f, 0.44f, 0});
    add(S + "ForeArm", S + "Arm", {x * 0.48f, 0.44f, 0});
    add(S + "Hand", S + "ForeArm", {x * 0.75f, 0.44f, 0});
    struct Finger {
      const char* name;
      Vector3 base;
      float len;
    };
    const Finger fingers[] = {{"Thumb", {0.03f, -0.015f, 0.035f}, 0.028f},
                              {"Index", {0.09f, 0, 0.025f}, 0.03f},
                              {"Middle", {0.095f, 0, 0.005f}, 0.032f},
                              {"Ring", {0.09f, 0, -0.015f}, 0.03f},
                              {"Pinky", {0.08f, 0, -0.033f}, 0.024f}};
    // Taken by value, because adding the finger bones can reallocate the list and leave a
    // reference dangling.
    const Vector3 hand = s.bones[s.find(S + "Hand")].position;
    for (const Finger& f : fingers) {
      std::string prev = S + "Hand";
      Vector3 p = hand + Vector3{x * f.base.x, f.base.y, f.base.z};
      const bool thumb = std::string(f.name) == "Thumb";
      for (int j = 1; j <= 4; ++j) {
        std::string n = S + "Hand" + f.name + std::to_string(j);
        // The fourth joint only marks the fingertip and is not skinned. The right index finger's
        // joints stand at x = 0.84, 0.87, 0.90 and 0.93.
        add(n, prev, p, j < 4);
        prev = n;
        // The thumb runs forward and out, the fingers straight out.
        p += thumb ? Vector3{x * f.len * 0.6f, 0, f.len * 0.8f} : Vector3{x * f.len, 0, 0};
      }
    }
    add(S + "UpLeg", "Hips", {x * 0.09f, -0.05f, 0});
    add(S + "Leg", S + "UpLeg", {x * 0.09f, -0.5f, 0});
    add(S + "Foot", S + "Leg", {x * 0.09f, -0.95f, 0});
    add(S + "ToeBase", S + "Foot", {x * 0.09f, -1.01f, 0.12f});
    add(S + "Toe_End", S + "ToeBase", {x * 0.09f, -1.01f, 0.19f}, false);
  }
  return s;
}

Skeleton Skeleton::walker() {
  const Skeleton all = humanoid();
  Skeleton s;
  for (const Bone& b : all.bones) {
    const std::string parent = b.parent < 0 ? "" : all.bones[b.parent].name;
    // A finger joint: its parent is the hand or another finger joint.
    if (b.name.find("Hand") != std::string::npos && parent.find("Hand") != std::string::npos) continue;
    Bone c = b;
    // Dropping the fingers shifts later indices, so the parent is found again by name: LeftLeg's
    // parent moves from 31 to 11.
    c.parent = parent.empty() ? -1 : s.find(parent);
    s.bones.push_back(c);
  }
  return s;
}

}  // namespace ridergen
