/*
 * Runs the rider's visible state as a chain in update(): the Return key, the animator's inputs,
 * then either the thrown-off state or the clip watch, and last the part that differs between the
 * owner and the other peers. The flags onBike and dislodged on mlkcaido decide which figure shows.
 * Slow changes are routines started from there: foot fades when clipWatch() sees a clip change,
 * and AdjustRigWeight() for getting on or off. That routine stores standingPose_ at its end, and
 * holdStandingRider() applies it from then on; waitTime keeps a second change of seat from
 * starting meanwhile.
 */
#include "game/rider/aiaiacontrolador.h"

#include <algorithm>
#include <cmath>

#include "engine/anim/AnimationClip.h"
#include "engine/anim/Animator.h"
#include "engine/anim/Rig.h"
#include "engine/anim/TwoBoneIKConstraint.h"
#include "engine/input/Input.h"
#include "engine/physics/CapsuleCollider.h"
#include "engine/physics/Rigidbody.h"
#include "engine/scene/World.h"
#include "game/motorcycle/fisicaandamoto.h"
#include "game/rider/mlkcaido.h"

namespace moto::game {

void aiaiacontrolador::reflect(Fields& f) {
  f("hipIK", hipIK);
  f("chestIK", chestIK);
  f("leftFootIK", leftFootIK);
  f("leftFootIdleIK", leftFootIdleIK);
  f("headIK", headIK);
  f("characterGeometry", characterGeometry);
  f("capacetes", capacetes);
  f("helmet", helmet);
  f("externalCharacter", externalCharacter);
  f("waitTime", waitTime);
  // The same range update() keeps it in. A starting value above 0 delays the first mount or
  // dismount.
  waitTime = std::clamp(waitTime, 0.0f, 1.5f);
  f("deactivate", deactivate);
}

// The fade runs slightly past both ends: with offset 0 it goes from -0.05 at t = 0 through 0.5 at
// t = 0.5 to 1.05 at t = 1, and offset 1 mirrors it. The margin keeps a fade-out at or below 0
// even if its last step passes 1 by up to about 0.045.
float aiaiacontrolador::FadeWeight(int offset, float t) {
  return std::min(std::fabs(static_cast<float>(offset) - t), 1.0f) * 1.1f - 0.05f;
}

void aiaiacontrolador::setFootWeight(GameObject* holder, float w) {
  if (!holder) return;
  if (auto* c = holder->getComponent<TwoBoneIKConstraint>()) c->setWeight(w);
}

// A missing holder or constraint counts as 0, which makes LeftFootIK() give the idle foot the full
// weight.
float aiaiacontrolador::footWeight(GameObject* holder) const {
  if (!holder) return 0;
  auto* c = holder->getComponent<TwoBoneIKConstraint>();
  return c ? c->weight() : 0.0f;
}

void aiaiacontrolador::start() {
  if (Transform* p = transform().parent()) {
    // The member has the same name as its type and hides it inside the class, hence the game:: in
    // front.
    fisicaandamoto = p->gameObject().getComponent<game::fisicaandamoto>();
    mlkcaido = p->gameObject().getComponent<game::mlkcaido>();
  }
  if (hipIK)
    if (Transform* p = hipIK->transform().parent()) rig = p->gameObject().getComponent<Rig>();
  if (mlkcaido) onOffBike = mlkcaido->onBike;
  // A rider without an mlkcaido counts as mounted. The seated figure and the standing one get
  // opposite states, so they are not both shown at the start.
  const bool on = mlkcaido ? mlkcaido->onBike : true;
  if (characterGeometry) characterGeometry->setActive(on);
  if (helmet) helmet->setActive(on);
  if (externalCharacter) externalCharacter->setActive(!on);
  anim = gameObject().getComponent<Animator>();
  setFootWeight(leftFootIK.get(), 0);
}

// Half a unit to the rider's left and slightly forward of the root of the bike's hierarchy. Called
// at the key press and again after the fade, as the bike can move between the two.
void aiaiacontrolador::placeExternal() {
  if (!externalCharacter || !fisicaandamoto) return;
  const Transform& root = *fisicaandamoto->transform().root();
  externalCharacter->transform().setPosition(root.position() - transform().right() * 0.5f + transform().forward() * 0.1f);
}

void aiaiacontrolador::showSeated(bool on) {
  if (characterGeometry) characterGeometry->setActive(on);
  if (capacetes) capacetes->setActive(on);
  if (helmet) helmet->setActive(on);
}

void aiaiacontrolador::holdStandingRider() {
  // The standing rider is a child of the rider for content's sake, but he
  // stands on the road: wherever the bike rolls, he stays where he got off.
  GameObject* e = externalCharacter.get();
  if (!e || !standingPose_ || !e->activeSelf() || !mlkcaido || mlkcaido->onBike) {
    // The pose is dropped only once he is back on the bike; while the figure is merely inactive it
    // is kept.
    if (!mlkcaido || mlkcaido->onBike) standingPose_.reset();
    return;
  }
  e->transform().setPositionAndRotation(standingPose_->first, standingPose_->second);
}

void aiaiacontrolador::setCollider(bool on) {
  if (auto* c = gameObject().getComponent<CapsuleCollider>()) c->setEnabled(on);
}

void aiaiacontrolador::update() {
  const float dt = world().time().deltaTime();
  Input& in = world().get<Input>();
  game::fisicaandamoto* bike = fisicaandamoto.get();
  Rigidbody* body = bike ? bike->rb.get() : nullptr;
  // Speed along the bike's own forward axis, negative in reverse and near 0 in a sideways slide.
  // Without a body it is 0.
  auto forwardSpeed = [&] {
    if (!body || !bike) return 0.0f;
    return bike->transform().inverseTransformDirection(body->velocity()).z;
  };

  // 1. Mount or dismount at a standstill.
  if (characterGeometry && externalCharacter && in.getKeyDown(Key::Return) && mlkcaido) {
    // The exact comparison with 0 works because the clamp in step 2 ends on exactly 0.
    if (forwardSpeed() <= 0.1f && waitTime == 0) {
      // Longer than the change takes: the rig fade lasts about a third of a second, and getting
      // off waits 0.2 s more. Two AdjustRigWeight() routines therefore don't pull at the rig at
      // once.
      waitTime = 1.5f;
      placeExternal();
      mlkcaido->onBike = !mlkcaido->onBike;
      if (!mlkcaido->onBike) {
        if (anim) anim->play("OffBike");
        startRoutine(AdjustRigWeight(1));
      } else {
        if (anim) anim->play("OnBike");
        startRoutine(AdjustRigWeight(0));
      }
    }
  }
  // 2.
  waitTime = std::clamp(waitTime - dt, 0.0f, 1.5f);
  holdStandingRider();
  const bool owner = isOwner();
  // 3, 4.
  if (owner) {
    // Only the owner measures the speed; the other peers get the coarse flag and feed their
    // animator from it at the end.
    speed = forwardSpeed();
    if (anim) anim->setFloat("Speed", speed);
  }
  isAirborne = bike ? bike->isAirborne : false;
  if (anim) anim->setBool("isAirborne", isAirborne);
  // 5. Thrown off, or watching the clips.
  const bool thrown = mlkcaido && mlkcaido->dislodged.value();
  // The hiding is repeated each frame while thrown off. On the R key the owner shows the parts
  // again after it in the same frame, and clearing dislodged keeps the next frame from hiding
  // them.
  if (thrown) {
    if (capacetes) capacetes->setActive(false);
    if (characterGeometry) characterGeometry->setActive(false);
    if (helmet) helmet->setActive(false);
    if (owner) setCollider(false);
    if (in.getKeyDown(Key::R) && owner) {
      if (characterGeometry) characterGeometry->setActive(true);
      world().log().debug("C14");
      // The helmet sits in the helmets group: without it the rider would ride on bare-headed.
      if (capacetes) capacetes->setActive(true);
      if (helmet) helmet->setActive(true);
      mlkcaido->dislodged = false;
      setCollider(true);
    }
  } else if (!isAirborne && (!mlkcaido || mlkcaido->onBike)) {
    // Not watched in the air or off the bike, so clipInfoLast keeps the last clip seen and the
    // comparison resumes from it.
    clipWatch();
  }
  // 6, 7.
  if (owner) {
    isSpeedHigh = speed > 3;
    return;
  }
  if (!mlkcaido || !mlkcaido->dislodged.value()) {
    if (characterGeometry) characterGeometry->setActive(true);
    if (helmet) helmet->setActive(true);
  }
  // 4 stands for whatever speed lies above the owner's threshold of 3, so an animator here sees
  // either riding or standing.
  if (anim) anim->setFloat("Speed", isSpeedHigh.value() ? 4.0f : 0.0f);
}

// A change shows as two different names in consecutive looks at layer 0. Storing the current name
// last makes each change start its fade once; with no clip playing, the last name is kept.
void aiaiacontrolador::clipWatch() {
  if (!anim) return;
  auto clips = anim->currentClips(0);
  if (clips.empty()) return;
  clipInfoCurrent = clips.front().name();
  const std::string& c = clipInfoCurrent;
  const std::string& l = clipInfoLast;
  if (c == "MotoIdleToStart" && l == "MotoIdle") startRoutine(LeftFootIK(0));
  else if (c == "MotoIdle" && l == "MotoIdleToStart") startRoutine(LeftFootIK(1));
  else if (c == "MotoIdle" && l == "MotoReverse") startRoutine(LeftFootIdleIK(0));
  else if (c == "MotoReverse" && l == "MotoIdle") startRoutine(LeftFootIdleIK(1));
  clipInfoLast = clipInfoCurrent;
}

Routine aiaiacontrolador::LeftFootIK(int offset) {
  float t = 0;
  for (bool first = true;; first = false) {
    if (!first && t > 1) break;
    // Stops the fade where it is and leaves the weights at their last values.
    if (deactivate) co_return;
    t += 3 * world().time().deltaTime();
    // At 0.02 s a frame t grows by 0.06, so the fade takes 17 steps, the first giving 0.016 with
    // offset 0.
    setFootWeight(leftFootIK.get(), FadeWeight(offset, t));
    // The two left-foot constraints always add up to one.
    setFootWeight(leftFootIdleIK.get(), 1 - footWeight(leftFootIK.get()));
    co_await NextFrame{};
  }
}

// Fades the idle constraint alone and leaves leftFootIK as it is, unlike LeftFootIK(), which
// drives both.
Routine aiaiacontrolador::LeftFootIdleIK(int offset) {
  world().log().debug("C87");
  float t = 0;
  for (bool first = true;; first = false) {
    if (!first && t > 1) break;
    if (deactivate) co_return;
    t += 3 * world().time().deltaTime();
    setFootWeight(leftFootIdleIK.get(), FadeWeight(offset, t));
    co_await NextFrame{};
  }
}

Routine aiaiacontrolador::AdjustRigWeight(int offset) {
  startRoutine(LeftFootIK(1));
  // Getting on swaps the figures before the fade, so the seated rider is visible while the rig
  // takes hold; getting off swaps them after it.
  if (offset == 0) {
    showSeated(true);
    if (externalCharacter) externalCharacter->setActive(false);
  }
  float t = 0;
  for (bool first = true;; first = false) {
    if (!first && t > 1) break;
    // Leaves the loop but not the routine: the swap to the standing figure below still has to
    // happen.
    if (deactivate) break;
    t += 3 * world().time().deltaTime();
    if (rig) rig->setWeight(FadeWeight(offset, t));
    co_await NextFrame{};
  }
  if (offset == 1) {
    co_await WaitForSeconds{0.2f};
    // Everything of the seated rider goes, the helmet on his head too: the
    // bones stay where the faded-out rig left them, over the seat.
    showSeated(false);
    if (externalCharacter) {
      externalCharacter->setActive(true);
      placeExternal();
      if (fisicaandamoto) {
        Transform& e = externalCharacter->transform();
        Vector3 own = e.eulerAngles();
        // Only the turn follows the bike, 80 degrees on from its heading: 300 gives 380, the same
        // as 20. The figure's own x and z angles are kept.
        float yaw = fisicaandamoto->transform().root()->eulerAngles().y;
        e.setRotation(Quaternion::euler(own.x, yaw + 80, own.z));
      }
      // Taken last, once he is placed and turned, because holdStandingRider() repeats exactly this
      // pose.
      standingPose_ = {externalCharacter->transform().position(), externalCharacter->transform().rotation()};
    }
  }
}

// Undoes what the thrown-off branch of update() did, as the R key does. Without clearing
// dislodged, the next update would hide the rider again.
void aiaiacontrolador::Respawn() {
  if (characterGeometry) characterGeometry->setActive(true);
  if (helmet) helmet->setActive(true);
  setCollider(true);
  if (mlkcaido) mlkcaido->dislodged = false;
  if (capacetes) capacetes->setActive(true);
}

}  // namespace moto::game
