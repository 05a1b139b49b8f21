/*
 * Solves a three-joint chain in three turns, each starting from the pose the last one left. The
 * middle joint first bends to the angle that gives the wanted root-to-tip distance, then the root
 * swings the tip onto the target line, then it rolls about that line towards the hint. The tip's
 * own rotation is set at the end.
 */
#include "engine/anim/TwoBoneIK.h"

#include <algorithm>
#include <cmath>

#include "engine/scene/Transform.h"

namespace moto {

namespace {

constexpr float kSqrEpsilon = 1e-10f;

// The angle at the corner between sides b and c of a triangle whose third side is a.
float cornerAngle(float a, float b, float c) {
  // A zero-length side has no angle and would divide by zero. The clamp keeps rounding from
  // pushing acos outside its domain.
  float d = b * c;
  if (d <= 0) return 0;
  return std::acos(std::clamp((b * b + c * c - a * a) / (2 * d), -1.0f, 1.0f));
}

Quaternion aboutAxis(const Vector3& unitAxis, float radians) {
  float s = std::sin(radians * 0.5f), c = std::cos(radians * 0.5f);
  return {unitAxis.x * s, unitAxis.y * s, unitAxis.z * s, c};
}

bool finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

float softReach(float d, float reach) {
  // With reach 1, distances up to 0.97 pass unchanged; d = 1 gives 0.97 + 0.03 * (1 - 1/e), about
  // 0.989. The result approaches the reach however far the target is.
  const float soft = reach * 0.97f;
  if (d <= soft || reach <= 0) return d;
  const float band = reach - soft;
  return soft + band * (1 - std::exp(-(d - soft) / band));
}

void solveTwoBoneIK(Transform& root, Transform& mid, Transform& tip, const TwoBoneIKInput& in) {
  const Vector3 a = root.position(), b = mid.position(), c = tip.position();
  if (!finite(in.targetPosition)) return;
  const Vector3 t = Vector3::lerp(c, in.targetPosition, in.positionWeight);
  const Vector3 ab = b - a, bc = c - b, ac = c - a;
  Vector3 at = t - a;
  const float abLen = ab.magnitude(), bcLen = bc.magnitude();
  const float atLenRaw = at.magnitude();
  if (abLen < 1e-5f || bcLen < 1e-5f || atLenRaw < 1e-5f) return;

  const float reach = abLen + bcLen;
  // Bones of length 3 and 1 can't bring the tip nearer than 2, so the distance is held just above
  // that difference.
  const float atLen = std::max(softReach(atLenRaw, reach), std::fabs(abLen - bcLen) + 1e-4f);
  const float oldAngle = cornerAngle(ac.magnitude(), abLen, bcLen);
  const float newAngle = cornerAngle(atLen, abLen, bcLen);

  // The bend plane: the pose's own, else the hint's, else the target's.
  Vector3 axis = Vector3::cross(ab, bc);
  if (axis.sqrMagnitude() < kSqrEpsilon * abLen * bcLen) {
    axis = in.hasHint ? Vector3::cross(in.hintPosition - a, bc) : Vector3{};
    if (axis.sqrMagnitude() < kSqrEpsilon) axis = Vector3::cross(at, bc);
    if (axis.sqrMagnitude() < kSqrEpsilon) axis = Vector3::cross(bc, Vector3::up());
    if (axis.sqrMagnitude() < kSqrEpsilon) axis = Vector3::cross(bc, Vector3::right());
  }
  axis = axis.normalized();
  // The axis is in world space, so the turn multiplies from the left. A smaller new angle gives a
  // positive turn, which bends the joint further.
  mid.setRotation((aboutAxis(axis, oldAngle - newAngle) * mid.rotation()).normalized());

  // Turn the whole chain so that the tip lies on the line to the target.
  Vector3 ac2 = tip.position() - a;
  if (ac2.sqrMagnitude() > kSqrEpsilon) root.setRotation((Quaternion::fromToRotation(ac2, at) * root.rotation()).normalized());

  // Then about that line, so the middle joint points at the hint.
  if (in.hasHint && in.hintWeight > 0) {
    const Vector3 ac3 = tip.position() - a;
    const float acSqr = ac3.sqrMagnitude();
    if (acSqr > kSqrEpsilon) {
      const Vector3 n = ac3 / std::sqrt(acSqr);
      const Vector3 ab3 = mid.position() - a, ah = in.hintPosition - a;
      const Vector3 abProj = ab3 - n * Vector3::dot(ab3, n);
      const Vector3 ahProj = ah - n * Vector3::dot(ah, n);
      // A middle joint closer to the line than about 3 % of the reach has no steady direction to
      // roll from, so the roll is skipped.
      if (abProj.sqrMagnitude() > reach * reach * 0.001f && ahProj.sqrMagnitude() > kSqrEpsilon) {
        Quaternion h = Quaternion::fromToRotation(abProj, ahProj);
        h = Quaternion::lerp(Quaternion::identity(), h, in.hintWeight);
        root.setRotation((h * root.rotation()).normalized());
      }
    }
  }
  // This comes last because turning the root and middle joint also turns the tip.
  if (in.rotationWeight > 0) tip.setRotation(Quaternion::lerp(tip.rotation(), in.targetRotation, in.rotationWeight));
}

}  // namespace moto
