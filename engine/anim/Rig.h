#pragma once
// A rig layer: the constraints on the objects below it, applied in hierarchy
// order, all scaled by the layer's weight (clamped into [0, 1] on every write).
// Content: {"type": "Rig", "weight": 1}
#include <vector>

#include "engine/scene/Component.h"

namespace moto {

class RigConstraint;

class Rig : public Component {
 public:
  float weight() const { return weight_; }
  void setWeight(float w);

  // The constraints below this object (itself included), in hierarchy order;
  // gathered on first use and again after refresh().
  const std::vector<RigConstraint*>& constraints();
  void refresh() { gathered_ = false; }

  void reflect(Fields& f) override;

 private:
  float weight_ = 1;
  bool gathered_ = false;
  std::vector<RigConstraint*> constraints_;
};

}  // namespace moto
