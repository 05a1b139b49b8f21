#pragma once
// Two-bone IK: root, mid and tip bones reach for target, bending towards hint.
// Content: {"type": "TwoBoneIKConstraint", "root": "...", "mid": "...", "tip": "...",
//           "target": "...", "hint": "...", "weight": 1, "targetPositionWeight": 1,
//           "targetRotationWeight": 1, "hintWeight": 1}
#include "engine/anim/RigConstraint.h"
#include "engine/scene/Object.h"

namespace moto {

class TwoBoneIKConstraint : public RigConstraint {
 public:
  Ref<GameObject> root, mid, tip, target, hint;
  float targetPositionWeight = 1;
  float targetRotationWeight = 1;
  float hintWeight = 1;

  void solve(float rigWeight) override;
  void drivenBones(std::vector<Transform*>& out) const override;
  void reflect(Fields& f) override;
};

}  // namespace moto
