/*
 * Clamps the weights of rigs and constraints, and caches the constraints gathered from a rig's
 * object and its children.
 */
#include "engine/anim/Rig.h"

#include <algorithm>

#include "engine/anim/RigConstraint.h"
#include "engine/scene/Fields.h"
#include "engine/scene/GameObject.h"

namespace moto {

void RigConstraint::setWeight(float w) { weight_ = std::clamp(w, 0.0f, 1.0f); }

void Rig::setWeight(float w) { weight_ = std::clamp(w, 0.0f, 1.0f); }

void RigConstraint::reflectWeight(Fields& f) { f("weight", weight_, field::range(0, 1)); }

const std::vector<RigConstraint*>& Rig::constraints() {
  if (!gathered_) {
    // The cache holds raw pointers, so call refresh() after constraints are added or removed.
    constraints_ = gameObject().getComponentsInChildren<RigConstraint>(true);
    gathered_ = true;
  }
  return constraints_;
}

void Rig::reflect(Fields& f) {
  f("weight", weight_, field::range(0, 1));
}

}  // namespace moto
