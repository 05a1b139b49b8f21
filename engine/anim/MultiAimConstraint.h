#pragma once
// Turns the constrained object so that its aim axis (local) points at the
// weighted sources; the turn away from the animated pose is limited to
// [limits.x, limits.y] degrees. With keepUpright its up axis then rolls as
// close to the world's up as the aim allows. Content:
//   {"type": "MultiAimConstraint", "constrainedObject": "...", "aimAxis": [0, 0, 1],
//    "upAxis": [0, 1, 0], "keepUpright": false, "sources": [{"object": "...", "weight": 1}],
//    "limits": [-180, 180], "weight": 1}
#include <vector>

#include "engine/anim/MultiParentConstraint.h"

namespace moto {

class MultiAimConstraint : public RigConstraint {
 public:
  Ref<GameObject> constrainedObject;
  std::vector<WeightedSource> sources;
  Vector3 aimAxis{0, 0, 1};
  Vector3 upAxis{0, 1, 0};
  bool keepUpright = false;
  Vector2 limits{-180, 180};

  void solve(float rigWeight) override;
  void drivenBones(std::vector<Transform*>& out) const override;
  void reflect(Fields& f) override;
};

}  // namespace moto
