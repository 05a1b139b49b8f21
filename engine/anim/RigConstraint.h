#pragma once
// Base of the rig constraints (two-bone IK, multi-parent, multi-aim). A
// constraint lives on an object below a Rig; its weight, like every rig
// weight, is clamped into [0, 1] on every write.
#include <vector>

#include "engine/scene/Component.h"

namespace moto {

class Transform;

class RigConstraint : public Component {
 public:
  float weight() const { return weight_; }
  void setWeight(float w);

  // Poses the constrained bones; `rigWeight` is the weight of the layer above.
  virtual void solve(float rigWeight) = 0;
  // The bones this constraint writes, so the rig can put them back to their
  // rest pose before the animator runs each frame.
  virtual void drivenBones(std::vector<Transform*>& out) const = 0;

 protected:
  // The weight's field, for the constraints' reflect methods.
  void reflectWeight(Fields& f);

  float weight_ = 1;
};

}  // namespace moto
