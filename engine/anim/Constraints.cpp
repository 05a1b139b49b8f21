/*
 * Poses bones from other objects in three ways: a two-bone IK chain, a weighted parent mix and an
 * aim. solve() scales the constraint's own weight by the rig's and blends from the pose it finds,
 * which is the animated one because rigs run after the animators. drivenBones() names the
 * transforms that solve() may write. Only the multi-parent constraint keeps state between calls,
 * the offsets captured from its sources.
 */
#include <algorithm>
#include <cmath>

#include "engine/anim/MultiAimConstraint.h"
#include "engine/anim/MultiParentConstraint.h"
#include "engine/anim/TwoBoneIK.h"
#include "engine/anim/TwoBoneIKConstraint.h"
#include "engine/scene/Fields.h"
#include "engine/scene/GameObject.h"

namespace moto {

// --- two-bone IK ---

void TwoBoneIKConstraint::solve(float rigWeight) {
  GameObject *r = root.get(), *m = mid.get(), *t = tip.get(), *g = target.get();
  // All four objects are needed; the hint is optional and checked separately.
  if (!r || !m || !t || !g) return;
  const float w = std::clamp(weight_ * rigWeight, 0.0f, 1.0f);
  TwoBoneIKInput in;
  in.targetPosition = g->transform().position();
  in.targetRotation = g->transform().rotation();
  // The weights multiply: a constraint at 0.5, a rig at 0.8 and a target weight of 0.5 give 0.2.
  in.positionWeight = std::clamp(targetPositionWeight, 0.0f, 1.0f) * w;
  in.rotationWeight = std::clamp(targetRotationWeight, 0.0f, 1.0f) * w;
  if (GameObject* h = hint.get()) {
    in.hasHint = true;
    in.hintPosition = h->transform().position();
    in.hintWeight = std::clamp(hintWeight, 0.0f, 1.0f) * w;
  }
  solveTwoBoneIK(r->transform(), m->transform(), t->transform(), in);
}

// Target and hint are left out because they are only read. Unset bones are skipped, so the list
// may hold fewer than three.
void TwoBoneIKConstraint::drivenBones(std::vector<Transform*>& out) const {
  for (const auto* b : {&root, &mid, &tip})
    if (GameObject* g = b->get()) out.push_back(&g->transform());
}

void TwoBoneIKConstraint::reflect(Fields& f) {
  reflectWeight(f);
  f("root", root);
  f("mid", mid);
  f("tip", tip);
  f("target", target);
  f("hint", hint);
  f("targetPositionWeight", targetPositionWeight, field::range(0, 1));
  f("targetRotationWeight", targetRotationWeight, field::range(0, 1));
  f("hintWeight", hintWeight, field::range(0, 1));
}

// --- multi-parent ---

void WeightedSource::reflect(Fields& f) {
  f("object", object);
  f("weight", weight, field::range(0, 1));
}

// Stores the constrained object's pose in each source's space. With an unrotated source at (1,0,0)
// and the object at (1,2,0) the offset is (0,2,0), so moving the source to (5,0,0) asks for
// (5,2,0).
void MultiParentConstraint::captureOffsets() {
  offsets_.clear();
  GameObject* c = constrainedObject.get();
  for (const auto& s : sources) {
    Offset o{{}, Quaternion::identity()};
    if (c && s.object) {
      const Transform& st = s.object->transform();
      Quaternion inv = Quaternion::inverse(st.rotation());
      o.position = inv * (c->transform().position() - st.position());
      o.rotation = inv * c->transform().rotation();
    }
    // Also pushed for an empty source, so that offsets_ and sources keep matching indices.
    offsets_.push_back(o);
  }
}

void MultiParentConstraint::start() {
  if (offsets_.size() != sources.size()) captureOffsets();
}

void MultiParentConstraint::solve(float rigWeight) {
  GameObject* c = constrainedObject.get();
  if (!c) return;
  // Keeps offsets_[i] in range when the number of sources has changed; all offsets are then taken
  // anew from the current poses.
  if (offsets_.size() != sources.size()) captureOffsets();
  const float w = std::clamp(weight_ * rigWeight, 0.0f, 1.0f);
  Vector3 pos;
  Quaternion rot{0, 0, 0, 0};
  float total = 0;
  for (size_t i = 0; i < sources.size(); ++i) {
    GameObject* s = sources[i].object.get();
    float sw = std::clamp(sources[i].weight, 0.0f, 1.0f);
    if (!s || sw <= 0) continue;
    const Transform& st = s->transform();
    pos += (st.position() + st.rotation() * offsets_[i].position) * sw;
    Quaternion q = st.rotation() * offsets_[i].rotation;
    // Opposite signs describe the same rotation but would cancel in the sum, so q is turned to the
    // side of the sum so far.
    if (total > 0 && Quaternion::dot(rot, q) < 0) q = {-q.x, -q.y, -q.z, -q.w};
    rot = {rot.x + q.x * sw, rot.y + q.y * sw, rot.z + q.z * sw, rot.w + q.w * sw};
    total += sw;
  }
  // With no usable source the object keeps its pose; going on would divide by zero.
  if (total <= 0) return;
  Transform& ct = c->transform();
  // Source weights need not add up to 1: positions 0 and 3 with weights 1 and 0.5 give 1.5 / 1.5 =
  // 1.
  if (constrainPosition) ct.setPosition(Vector3::lerp(ct.position(), pos / total, w));
  if (constrainRotation) ct.setRotation(Quaternion::lerp(ct.rotation(), rot.normalized(), w));
}

void MultiParentConstraint::drivenBones(std::vector<Transform*>& out) const {
  if (GameObject* g = constrainedObject.get()) out.push_back(&g->transform());
}

void MultiParentConstraint::reflect(Fields& f) {
  reflectWeight(f);
  f("constrainedObject", constrainedObject);
  f("sources", sources);
  f("constrainPosition", constrainPosition);
  f("constrainRotation", constrainRotation);
}

// --- multi-aim ---

void MultiAimConstraint::solve(float rigWeight) {
  GameObject* c = constrainedObject.get();
  if (!c || aimAxis.sqrMagnitude() < 1e-8f) return;
  const float w = std::clamp(weight_ * rigWeight, 0.0f, 1.0f);
  Vector3 point;
  float total = 0;
  for (const auto& s : sources) {
    float sw = std::clamp(s.weight, 0.0f, 1.0f);
    if (!s.object || sw <= 0) continue;
    point += s.object->transform().position() * sw;
    total += sw;
  }
  if (total <= 0) return;
  point = point / total;
  Transform& ct = c->transform();
  const Quaternion r = ct.rotation();
  const Vector3 want = point - ct.position();
  // A target at the object's own position gives no direction to aim in.
  if (want.sqrMagnitude() < 1e-8f) return;
  const Vector3 aim = r * aimAxis.normalized();
  Quaternion turn = Quaternion::fromToRotation(aim, want.normalized());
  // Limit how far the aim may leave the animated pose.
  float deg;
  Vector3 axis;
  turn.toAngleAxis(deg, axis);
  // Takes the short way round: 270 degrees becomes -90.
  if (deg > 180) deg -= 360;
  // The limits bound the size of the turn, not its sign. With 0 and 60, a turn of 100 becomes 60
  // and one of -100 becomes -60; a negative lower limit counts as 0.
  const float lo = std::max(0.0f, limits.x), hi = std::max(lo, std::min(180.0f, limits.y));
  float limited = std::clamp(std::fabs(deg), lo, hi) * (deg < 0 ? -1.0f : 1.0f);
  if (std::fabs(limited - deg) > 1e-4f) turn = Quaternion::angleAxis(limited, axis);
  Quaternion result = (turn * r).normalized();
  if (keepUpright && upAxis.sqrMagnitude() > 1e-8f) {
    const Vector3 a = (result * aimAxis).normalized();
    // Both up vectors are flattened onto the plane square to the aim, so matching them rolls the
    // object about the aim. When the aim is vertical, world up has no part in that plane and the
    // roll is left alone.
    const Vector3 up = Vector3::projectOnPlane(result * upAxis, a);
    const Vector3 worldUp = Vector3::projectOnPlane(Vector3::up(), a);
    if (up.sqrMagnitude() > 1e-8f && worldUp.sqrMagnitude() > 1e-8f)
      result = (Quaternion::fromToRotation(up, worldUp) * result).normalized();
  }
  // Starts from the rotation read before solving, so a weight of 0 leaves the animated pose.
  ct.setRotation(Quaternion::lerp(r, result, w));
}

void MultiAimConstraint::drivenBones(std::vector<Transform*>& out) const {
  if (GameObject* g = constrainedObject.get()) out.push_back(&g->transform());
}

void MultiAimConstraint::reflect(Fields& f) {
  reflectWeight(f);
  f("constrainedObject", constrainedObject);
  f("sources", sources);
  f("aimAxis", aimAxis, field::range(-1, 1));
  f("upAxis", upAxis, field::range(-1, 1));
  f("keepUpright", keepUpright);
  f("limits", limits, field::range(-180, 180));
}

}  // namespace moto
