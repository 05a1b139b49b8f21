#pragma once
// The rider's humanoid skeleton in its bind pose (standing, arms out), with the
// "mixamorig:" bone names the game looks up. Metres, origin at the hip joint,
// +z forward, +x to the rider's right.
#include <string>
#include <vector>

#include "engine/core/Math.h"

namespace ridergen {

struct Bone {
  std::string name;  // without the "mixamorig:" prefix
  int parent = -1;
  moto::Vector3 position;  // in the bind pose, rider space
  bool skinned = true;     // end bones carry no vertices
};

struct Skeleton {
  std::vector<Bone> bones;
  int find(const std::string& name) const;
  // Local offset from the parent (bind-pose bones are unrotated).
  moto::Vector3 local(int i) const;
  static Skeleton humanoid();
  // The same skeleton without the finger bones: a walker's hands hang
  // relaxed, so they need none (and a walker costs fewer bones).
  static Skeleton walker();
};

std::string boneName(const std::string& shortName);  // "Hips" -> "mixamorig:Hips"

}  // namespace ridergen
