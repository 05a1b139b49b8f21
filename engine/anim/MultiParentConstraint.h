#pragma once
// Moves the constrained object as if it were a child of each source, blended
// by the sources' weights; the offsets it had to each source when the rig
// started are kept. Content:
//   {"type": "MultiParentConstraint", "constrainedObject": "...",
//    "sources": [{"object": "...", "weight": 1}], "weight": 1,
//    "constrainPosition": true, "constrainRotation": true}
#include <vector>

#include "engine/anim/RigConstraint.h"
#include "engine/core/Math.h"
#include "engine/scene/Object.h"

namespace moto {

struct WeightedSource {
  Ref<GameObject> object;
  float weight = 1;
  void reflect(Fields& f);
};

class MultiParentConstraint : public RigConstraint {
 public:
  Ref<GameObject> constrainedObject;
  std::vector<WeightedSource> sources;
  bool constrainPosition = true;
  bool constrainRotation = true;

  // Records the offsets to the sources from the poses now (also done at start).
  void captureOffsets();

  void solve(float rigWeight) override;
  void drivenBones(std::vector<Transform*>& out) const override;
  void reflect(Fields& f) override;
  void start() override;

 private:
  struct Offset {
    Vector3 position;
    Quaternion rotation;
  };
  std::vector<Offset> offsets_;
};

}  // namespace moto
