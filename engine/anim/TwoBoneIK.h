#pragma once
// The two-bone IK solver (shoulder-elbow-hand, hip-knee-foot), analytic: the
// law of cosines gives the middle joint's angle for the distance to the
// target, then the root turns the tip onto the target and about the
// root-target line towards the hint.
//
// It must neither pop nor flip: the bend plane comes from the chain's own
// (animated) bend; only when the chain is straight does the hint give it, then
// the target. Near full reach the distance is eased into the reach (the last
// 3 % become an exponential approach), so the middle joint straightens
// smoothly instead of snapping as acos does at its end. Degenerate targets (at
// the root, zero-length bones) leave the chain as it is.
#include "engine/core/Math.h"

namespace moto {

class Transform;

struct TwoBoneIKInput {
  Vector3 targetPosition;
  Quaternion targetRotation;
  float positionWeight = 1;
  float rotationWeight = 1;
  bool hasHint = false;
  Vector3 hintPosition;
  float hintWeight = 1;
};

// Poses root, mid and tip (world rotations) towards the target.
void solveTwoBoneIK(Transform& root, Transform& mid, Transform& tip, const TwoBoneIKInput& in);

// The distance the solver aims for when the target is `d` from the root of a
// chain that reaches `reach` (d itself up to 97 % of the reach).
float softReach(float d, float reach);

}  // namespace moto
