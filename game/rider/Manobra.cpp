/*
 * Turns one progress value into a limb pose, each frame, in MoveTowards(). The owner computes the
 * progress first; then every peer reads it back and uses it to move the members out or home, turn
 * the bars, set the constraint weights and plant the limbs that touch the ground. AlreadyMoved
 * remembers whether the members are out, so a return happens once and not on each frame at zero.
 * The home poses must be recorded before anything moves, which ensureStarted() sees to.
 */
#include "game/rider/Manobra.h"

#include <algorithm>
#include <functional>

#include "engine/anim/MultiParentConstraint.h"
#include "engine/anim/TwoBoneIKConstraint.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "engine/scene/World.h"
#include "game/motorcycle/fisicaandamoto.h"
#include "game/rider/duralperso.h"
#include "game/rider/mlkcaido.h"
#include "game/rider/quenolcontrole.h"

namespace moto::game {

void ValueConfig::reflect(Fields& f) {
  f("value", value);
  f("start", start);
  f("end", end);
  f("isValueDependant", isValueDependant);
  // MoveTowards() divides by end - start, so equal values would divide by zero.
  if (isValueDependant && start == end) f.fail("end", "must differ from start when the progress follows the value");
}

void MemberConfig::reflect(Fields& f) {
  f("objectToMove", objectToMove);
  f("moveTo", moveTo);
  f("objectRig", objectRig);
  f("objectRig2", objectRig2);
  f("hand", hand);
  f("distanceFromGround", distanceFromGround);
  f("willTouchGround", willTouchGround);
  f("willLeaveParent", willLeaveParent);
}

void Manobra::reflect(Fields& f) {
  f("members", members);
  f("valueAttached", valueAttached);
  f("DeactivateHandles", DeactivateHandles);
  f("HandleRotation", HandleRotation);
}

void Manobra::start() { ensureStarted(); }

// Called from start(), MoveTowards() and ResetMember(), since the selector may reset a maneuver
// whose start() has not run yet. The flag lets the home poses be recorded only once; recorded
// again later, they could hold a limb that is already displaced.
void Manobra::ensureStarted() {
  if (started_) return;
  started_ = true;
  Transform* p = transform().parent();
  if (p) rb = p->gameObject().getComponent<Rigidbody>();
  for (auto& m : members)
    if (GameObject* o = m.objectToMove.get()) {
      m.firstPosition = o->transform().localPosition();
      m.firstRotation = o->transform().localRotation();
      m.parent = o->transform().parent() ? &o->transform().parent()->gameObject() : nullptr;
    }
  if (rb) {
    mr = rb->gameObject().getComponent<mlkcaido>();
    mt = rb->gameObject().getComponent<fisicaandamoto>();
  }
  // The search includes inactive objects, because this component may be off when it is looked up.
  if (p) mpik = p->gameObject().getComponentInChildren<duralperso>(true);
}

// Velocity is a magnitude, so riding backwards counts like riding forwards. A missing body or
// rider component reads as 0.
float Manobra::GetValue() const {
  switch (valueAttached.value) {
    case AttachedValue::Velocity: return rb ? rb->velocity().magnitude() : 0.0f;
    case AttachedValue::WheelieAngle: return mr ? mr->wheelieAngle : 0.0f;
    case AttachedValue::Nothing: break;
  }
  return 0;
}

void Manobra::MoveMember() {
  GameObject* bike = transform().parent() ? &transform().parent()->gameObject() : nullptr;
  for (auto& m : members) {
    GameObject* o = m.objectToMove.get();
    if (!o) continue;
    // The limb is hung on the bike with its world pose kept, and only then placed at its target,
    // so from here on it travels with the bike and not with its old parent.
    if (m.willLeaveParent && bike) o->transform().setParent(&bike->transform(), true);
    if (GameObject* to = m.moveTo.get()) o->transform().setPositionAndRotation(to->transform().position(), to->transform().rotation());
  }
  if (mpik) mpik->setEnabled(false);
}

void Manobra::ResetMember() {
  ensureStarted();
  for (auto& m : members) {
    GameObject* o = m.objectToMove.get();
    if (!o) continue;
    // The parent must come back first: firstPosition and firstRotation are local to it and would
    // mean another place under the bike.
    if (m.willLeaveParent)
      if (GameObject* p = m.parent.get()) o->transform().setParent(&p->transform(), true);
    o->transform().setLocalPosition(m.firstPosition);
    o->transform().setLocalRotation(m.firstRotation);
  }
  if (mpik) mpik->setEnabled(true);
}

void Manobra::ResetHands() {
  for (auto& m : members)
    if (quenolcontrole* h = m.hand.get()) h->isHandOpen = false;
}

void Manobra::MoveTowards() {
  ensureStarted();
  const float dt = world().time().deltaTime();
  // 1. The owner works out the progress.
  if (isOwner()) {
    if (valueAttached.value == AttachedValue::Nothing) {
      float p = progress.value();
      // Eases towards 1 by a share of what is left: at a dt of 0.02 the progress goes 0, 0.2,
      // 0.36. The clamp keeps a long frame from overshooting.
      progress = p + (1 - p) * clamp01(10 * dt);
    } else if (!(mt && mt->isOnWheelie)) {
      ResetMember();
      ResetHands();
      return;
    } else {
      const float v = GetValue();
      // With start 20 and end 60, a value of 30 gives 0.25. An end below start works as well: 60
      // to 20 with a value of 50 also gives 0.25. Without the dependence the progress jumps
      // straight to 1.
      progress = valueAttached.isValueDependant
                     ? clamp01((v - valueAttached.start) / (valueAttached.end - valueAttached.start))
                     : 1.0f;
    }
  }
  // Read back from the variable, so the owner uses what it has just written and the other peers
  // what was replicated.
  const float p = progress.value();
  // 2, 3. Members into place, or back.
  if (valueAttached.value == AttachedValue::Nothing) {
    // An undriven maneuver places its members again each frame, so they follow a moving target. If
    // the progress is still 0, the return branch below undoes this in the same frame.
    MoveMember();
    if (DeactivateHandles && mt) mt->DeactivateHandles = true;
    AlreadyMoved = true;
  }
  // A driven maneuver places its members once, as the progress rises above 0.
  if (p > 0 && !AlreadyMoved) {
    MoveMember();
    if (DeactivateHandles && mt) mt->DeactivateHandles = true;
    AlreadyMoved = true;
  } else if (p <= 0 && AlreadyMoved) {
    ResetMember();
    ResetHands();
    if (DeactivateHandles && mt) mt->DeactivateHandles = false;
    AlreadyMoved = false;
  }
  // 4. The bars.
  if (DeactivateHandles && p > 0 && mt && !(mr && mr->dislodged.value()))
    if (GameObject* h = mt->motoGeometry.handles.get())
      h->transform().setRotation(mt->transform().rotation() * Quaternion::angleAxis(HandleRotation * p, mt->RotationAxis));
  // 5. Constraint weights, and grounded limbs.
  for (auto& m : members) {
    if (auto* c = m.objectRig.get()) c->setWeight(p);
    if (auto* c = m.objectRig2.get()) c->setWeight(p);
    // At rest the limbs are back on their home targets, so the constraints need full weight to
    // hold them there; a weight of 0 would let go of them.
    if (p <= 0) {
      if (auto* c = m.objectRig.get()) c->setWeight(1);
      if (auto* c = m.objectRig2.get()) c->setWeight(1);
    }
    GameObject* o = m.objectToMove.get();
    if (m.willTouchGround && p > 0 && o) {
      // The ray starts one unit above the limb and reaches 0.01 past the wanted clearance below
      // it: with a distance of 0.1 it is 1.11 long. A hit sets the limb 0.1 above the ground.
      // Without a hit the members return to their targets, so that the limb does not stay at the
      // last ground point.
      RaycastHit hit;
      const Vector3 from = o->transform().position() + Vector3{0, 1, 0};
      if (world().get<PhysicsWorld>().raycast(from, Vector3::down(), hit, m.distanceFromGround + 1.01f))
        o->transform().setPosition(hit.point + Vector3{0, m.distanceFromGround, 0});
      else
        MoveMember();
      if (m.hand) m.hand->isHandOpen = true;
    } else if (m.hand) {
      m.hand->isHandOpen = false;
    }
  }
}

}  // namespace moto::game
