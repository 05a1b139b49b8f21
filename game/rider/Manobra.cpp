/*
 * Poses the rider's limbs for one maneuver late in the frame, in steps: progress, members, bars,
 * constraint weights with ground contact, then hips. ensureStarted() has to record the rest poses
 * before a member moves, since ResetMember() returns to them. MoveMember() and ResetMember() are
 * the two ends of a switch latched by AlreadyMoved; the first also turns duralperso off, whose
 * update would pose the hips and chest again. hipDrop_ carries the last hip lowering into
 * groundSpot() and hipDropFor(), which add it back so that the drop doesn't feed on itself.
 */
#include "game/rider/Manobra.h"

#include <algorithm>
#include <cmath>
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
  // Tested after the fields are read: MoveTowards() divides by end - start when the progress
  // follows the value.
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
  f("openHand", openHand);
}

void Manobra::reflect(Fields& f) {
  f("members", members);
  f("valueAttached", valueAttached);
  f("DeactivateHandles", DeactivateHandles);
  f("HandleRotation", HandleRotation);
}

void Manobra::start() { ensureStarted(); }

// Runs once, from start() or from the first call that needs the rest poses, whichever comes first.
// A capture made after MoveMember() would record the held spots as rest, and the limbs could not
// be brought home.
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
  if (p) mpik = p->gameObject().getComponentInChildren<duralperso>(true);
}

// Gives 0 when the bike component it reads is absent, and for Nothing, whose progress runs on time
// instead.
float Manobra::GetValue() const {
  switch (valueAttached.value) {
    case AttachedValue::Velocity: return rb ? rb->velocity().magnitude() : 0.0f;
    case AttachedValue::WheelieAngle: return mr ? mr->wheelieAngle : 0.0f;
    case AttachedValue::Nothing: break;
  }
  return 0;
}

// A member without a moveTo keeps its place but can still change parent. Turning duralperso off at
// the end leaves the hip target and its weight to lowerHips().
void Manobra::MoveMember() {
  GameObject* bike = transform().parent() ? &transform().parent()->gameObject() : nullptr;
  for (auto& m : members) {
    GameObject* o = m.objectToMove.get();
    if (!o) continue;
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
    if (m.willLeaveParent)
      if (GameObject* p = m.parent.get()) o->transform().setParent(&p->transform(), true);
    // Set after the parent is restored, because the first pose was recorded relative to that
    // parent.
    o->transform().setLocalPosition(m.firstPosition);
    o->transform().setLocalRotation(m.firstRotation);
  }
  // lowerHips() left the hip constraint holding position only. This gives it rotation back and
  // returns the target to its seat offset; hipDrop_ is cleared after the test, which depends on
  // it.
  if (hipDrop_ > 0 && mpik && mpik->hipRange) {
    // Back on the seat: the IK driver takes the hips again from its next frame.
    mpik->hipRange->constrainRotation = true;
    mpik->hipRange->setWeight(0);
    if (mpik->hipIKTarget) mpik->hipIKTarget->transform().setLocalPosition(mpik->hipOffset);
  }
  hipDrop_ = 0;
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
      // Closes a share of the remaining gap: at 0.02 s a frame the share is 0.2, so 0 goes to 0.2,
      // then 0.36. The clamp makes a frame of 0.1 s or longer land on 1 instead of passing it.
      progress = p + (1 - p) * clamp01(10 * dt);
    } else if (!(mt && mt->isOnWheelie)) {
      ResetMember();
      ResetHands();
      return;
    } else {
      const float v = GetValue();
      // With start 10 and end 30, a value of 15 gives 0.25. A reversed range works too: start 30
      // and end 10 give 0.75 for the same value. When the value doesn't matter, being on the
      // wheelie is enough for full progress.
      progress = valueAttached.isValueDependant
                     ? clamp01((v - valueAttached.start) / (valueAttached.end - valueAttached.start))
                     : 1.0f;
    }
  }
  const float p = progress.value();
  // 2, 3. Members into place, or back.
  if (valueAttached.value == AttachedValue::Nothing) {
    // With Nothing attached the spots are followed every frame; otherwise members are placed once,
    // as the progress rises above 0. Setting AlreadyMoved keeps the block below from placing them
    // a second time.
    MoveMember();
    if (DeactivateHandles && mt) mt->DeactivateHandles = true;
    AlreadyMoved = true;
  }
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
  float drop = 0;
  for (auto& m : members) {
    // Above 0 the weight follows the progress, fading the limb in at its new spot. At 0 it goes to
    // full, not to none, because the targets are then meant to be in their rest places and the
    // constraint has to hold the limb there.
    if (auto* c = m.objectRig.get()) c->setWeight(p);
    if (auto* c = m.objectRig2.get()) c->setWeight(p);
    if (p <= 0) {
      if (auto* c = m.objectRig.get()) c->setWeight(1);
      if (auto* c = m.objectRig2.get()) c->setWeight(1);
    }
    GameObject* o = m.objectToMove.get();
    if (m.willTouchGround && p > 0 && o) {
      RaycastHit hit;
      const Vector3 spot = groundSpot(m);
      // The ray starts 1 above the spot, so a spot already under the road still finds it. With
      // distanceFromGround 0.1 it is 2.11 long and ends 1.11 below the spot.
      if (world().get<PhysicsWorld>().raycast(spot + Vector3{0, 1, 0}, Vector3::down(), hit, m.distanceFromGround + 2.01f)) {
        // Flat on the road, heading with the bike, whatever the pitch.
        const float yaw = transform().parent() ? transform().parent()->eulerAngles().y : 0.0f;
        o->transform().setPositionAndRotation(hit.point + Vector3{0, m.distanceFromGround, 0}, Quaternion::euler(0, yaw, 0));
        // One pair of hips serves all grounded limbs, so the limb that needs them lowest decides.
        drop = std::max(drop, hipDropFor(m, o->transform().position()));
      } else {
        MoveMember();
      }
      if (m.hand) m.hand->isHandOpen = true;
    } else if (m.hand) {
      m.hand->isHandOpen = m.openHand && p > 0;
    }
  }
  lowerHips(drop);
}

Vector3 Manobra::groundSpot(const MemberConfig& m) const {
  GameObject* to = m.moveTo.get();
  GameObject* o = m.objectToMove.get();
  const Transform* bike = transform().parent();
  if (!to) return o ? o->transform().position() : Vector3{};
  TwoBoneIKConstraint* limb = m.objectRig.get();
  // Without a bike or a limb root there is no hip to measure from, and the spot is used as placed.
  if (!bike || !limb || !limb->root) return to->transform().position();
  // The spot keeps the place beside the rider's hip that it has with the bike
  // level: pitched up with the front, it would swing ahead, out of the leg's reach.
  const Vector3 hip = limb->root->transform().position() + Vector3{0, hipDrop_, 0};
  // The offset is read in the bike's frame and put back with the bike's yaw alone. An offset of
  // (0.3, -0.8, 0.1) at yaw 0 stays exactly that below and beside the hip, even with the front
  // pitched up 40 degrees.
  const Vector3 offset = bike->inverseTransformDirection(to->transform().position() - hip);
  return hip + Quaternion::euler(0, bike->eulerAngles().y, 0) * Vector3{offset.x, offset.y, offset.z};
}

float Manobra::hipDropFor(const MemberConfig& m, const Vector3& target) const {
  TwoBoneIKConstraint* limb = m.objectRig.get();
  if (!limb || !limb->root || !limb->mid || !limb->tip) return 0;
  const Vector3 root = limb->root->transform().position();
  const Vector3 mid = limb->mid->transform().position();
  const Vector3 tip = limb->tip->transform().position();
  // Not quite straight: a locked knee reads as a stiff pole.
  const float reach = (Vector3::distance(root, mid) + Vector3::distance(mid, tip)) * 0.97f;
  const Vector3 hip = root + Vector3{0, hipDrop_, 0};  // where the hip would be, not let down
  const float h = Vector3{hip.x - target.x, 0, hip.z - target.z}.magnitude();
  // Too far away on the level for a hip at whatever height, and the square root below would get a
  // negative number.
  if (h >= reach) return kMaxHipDrop;
  const float highest = target.y + std::sqrt(reach * reach - h * h);
  // With a reach of 0.87, a level distance of 0.3 and the target at height 0.1, the hip may be at
  // most about 0.92 high. A hip at 1.1 comes down 0.18; one at 1.5 would need 0.58 and is held to
  // 0.4.
  return std::clamp(hip.y - highest, 0.0f, kMaxHipDrop);
}

void Manobra::lowerHips(float drop) {
  duralperso* ik = mpik.get();
  if (!ik || !ik->hipIKTarget || !ik->hipRange) return;
  // The call with 0 right after a drop still goes through, to lift the hips again; later ones have
  // nothing to undo.
  if (drop <= 0 && hipDrop_ <= 0) return;
  // The rider slides down off the seat's side so that the leg reaches the
  // road; only the hips' place is held, their turn stays the animation's.
  Transform& t = ik->hipIKTarget->transform();
  // Starting from the seat offset each time keeps the drop from adding up over frames. The drop
  // itself is in world space, so it is straight down on a pitched bike too.
  t.setLocalPosition(ik->hipOffset);
  t.setPosition(t.position() - Vector3{0, drop, 0});
  ik->hipRange->constrainRotation = false;
  ik->hipRange->setWeight(drop > 0 ? 1.0f : 0.0f);
  hipDrop_ = drop;
}

}  // namespace moto::game
