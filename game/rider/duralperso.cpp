/*
 * Moves the rider's hip and chest targets, and the rider as a whole, so that the body follows the
 * bike's pitch, roll and lean. start() collects the constraints and records the rest offsets, and
 * until it succeeds update() does nothing. Each frame sets the constraint weights first; then the
 * owner publishes the previous values and poses from fresh ones, while other peers pose from what
 * was published. wholeRider() finishes the frame for both. Manobra turns this component off while
 * it holds limbs out, and borrows its hipRange, hipIKTarget and hipOffset.
 */
#include "game/rider/duralperso.h"

#include <algorithm>
#include <cmath>

#include "engine/anim/MultiAimConstraint.h"
#include "engine/anim/MultiParentConstraint.h"
#include "engine/anim/TwoBoneIKConstraint.h"
#include "engine/scene/World.h"
#include "game/motorcycle/fisicaandamoto.h"
#include "game/rider/aiaiacontrolador.h"

namespace moto::game {

namespace {
// How much of the steering's side lean (degrees) the chest and the seated
// rider add into the turn, beyond the bike's own lean.
constexpr float kInward = 0.25f;
// At 20 degrees of side lean this tips the seated rider 2.4 degrees and kInward rolls the chest by
// 5.
constexpr float kSeatInward = 0.12f;
}  // namespace

namespace {

Quaternion E(float a, float b, float c) { return Quaternion::euler(a, b, c); }

// Perlin's gradient noise along x (y = 0), in [0, 1].
float perlin(float x) {
  // Picks a slope of 1 or -1 for each whole number, the same one every time. The unsigned
  // arithmetic wraps, so negative and large inputs are fine.
  auto hash = [](int i) {
    uint32_t h = static_cast<uint32_t>(i) * 374761393u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return ((h ^ (h >> 16)) & 1u) ? 1.0f : -1.0f;
  };
  // floor, not truncation, keeps f in 0 to 1 for negative x as well.
  int i = static_cast<int>(std::floor(x));
  float f = x - static_cast<float>(i);
  float u = f * f * f * (f * (f * 6 - 15) + 10);
  // Each end's slope times the distance from that end, blended by u. At a whole x the result is
  // exactly 0.5; halfway between slopes 1 and -1 both parts are 0.5 and it is 0.75.
  float a = hash(i) * f, b = hash(i + 1) * (f - 1);
  return 0.5f + (a + (b - a) * u) * 0.5f;
}

}  // namespace

void duralperso::reflect(Fields& f) {
  f("hipIKTarget", hipIKTarget);
  f("chestIKTarget", chestIKTarget);
  f("chestIKRange", chestIKRange);
  f("headIKRange", headIKRange);
  f("hipIKRange", hipIKRange);
  f("MaxMin", MaxMin);
  f("rotationOffset", rotationOffset);
  f("NoiseProperties", noiseProperties);
}

void duralperso::start() {
  GameObject& self = gameObject();
  if (Transform* p = transform().parent()) fisicaandamoto = p->gameObject().getComponent<game::fisicaandamoto>();
  aiaiacontrolador = self.getComponent<game::aiaiacontrolador>();
  game::aiaiacontrolador* ctl = aiaiacontrolador.get();
  // A stand-in rider without a rig only carries the lean values.
  if (!ctl) return;
  // Returning here or at the check below leaves started_ false, so update() never touches the
  // missing parts.
  if (!ctl->hipIK || !ctl->chestIK || !ctl->headIK || !ctl->leftFootIK) {
    world().log().error(describe() + ": the rider's rig objects (hipIK, chestIK, headIK, leftFootIK) are missing");
    return;
  }
  hipRange = ctl->hipIK->getComponent<MultiParentConstraint>();
  chestRange = ctl->chestIK->getComponent<TwoBoneIKConstraint>();
  headRange = ctl->headIK->getComponent<MultiAimConstraint>();
  // The target wired into the constraint replaces one set through the fields, so both mean the
  // same object.
  if (hipRange && !hipRange->sources.empty()) hipIKTarget = hipRange->sources.front().object;
  if (chestRange) chestIKTarget = chestRange->target;
  if (headRange && !headRange->sources.empty()) headTarget = headRange->sources.front().object;
  if (auto* c = ctl->leftFootIK->getComponent<TwoBoneIKConstraint>()) leftFootTarget = c->target;
  // Found by path, so renaming these rig objects leaves their targets empty. The check below
  // doesn't require them.
  if (Transform* t = transform().find("Rig 1/RightFootIK"))
    if (auto* c = t->gameObject().getComponent<TwoBoneIKConstraint>()) rightFootTarget = c->target;
  if (Transform* t = transform().find("Rig 1/RightHandIK"))
    if (auto* c = t->gameObject().getComponent<TwoBoneIKConstraint>()) rightHandTarget = c->target;
  if (!hipIKTarget || !chestIKTarget || !hipRange || !chestRange || !headRange) {
    world().log().error(describe() + ": the rider's rig lacks its hip, chest or head constraint or target");
    return;
  }
  // Read before the first update moves the targets. Later poses are built from these offsets, not
  // from the last frame's position, so they don't drift.
  hipOffset = hipIKTarget->transform().localPosition();
  chestOffset = chestIKTarget->transform().localPosition();
  initialChestRotationX = chestIKTarget->transform().eulerAngles().x;
  initialHipRotationX = hipIKTarget->transform().eulerAngles().x;
  started_ = true;
}

void duralperso::runNoise(float dt) {
  noiseSmoothed_ += (noiseTarget_ - noiseSmoothed_) * clamp01(5 * dt);
  noiseTimer_ += dt;
  if (noiseTimer_ > noiseInterval_) {
    // The wait is drawn between 1 / speedScale and 1.1 seconds, whichever is smaller first: a
    // scale of 2 gives 0.5 to 1.1, a scale of 0.5 gives 1.1 to 2. A scale of 0 or less gives 1.1
    // without dividing.
    float lo = noiseProperties.speedScale > 0 ? 1 / noiseProperties.speedScale : 1.1f;
    noiseInterval_ = world().random().range(std::min(lo, 1.1f), std::max(lo, 1.1f));
    ++noiseCounter_;
    // Every second target is 0, so the noise returns to rest between swings. The others are
    // centred on 0: with a noiseRange of 4, a perlin value of 0.75 gives 1.
    noiseTarget_ = noiseCounter_ % 2 == 0
                       ? noiseProperties.noiseRange * perlin(10 * world().time().time()) - 0.5f * noiseProperties.noiseRange
                       : 0.0f;
    noiseTimer_ = 0;
  }
}

void duralperso::update() {
  if (!started_) return;
  game::fisicaandamoto* bike = fisicaandamoto.get();
  game::aiaiacontrolador* ctl = aiaiacontrolador.get();
  const float dt = world().time().deltaTime();
  // The ranges hold the lower limit in x and the upper in y; std::clamp needs them in that order.
  if (bike) chestRange->setWeight(std::clamp(bike->pickUpSpeed.value(), chestIKRange.x, chestIKRange.y));
  // Set every frame, so a weight given to the hips from elsewhere lasts only while this component
  // is off.
  hipRange->setWeight(0);
  headRange->setWeight(std::clamp(ctl ? ctl->speed : 0.0f, headIKRange.x, headIKRange.y));

  const float lean = bike ? bike->customLeanAxis.value() : 0.0f;
  const Quaternion bikeRot = bike ? bike->transform().rotation() : Quaternion::identity();
  const float yaw = bikeRot.eulerAngles().y;
  // The upper body leans with the bike, and a little further into the turn
  // (the steering's side lean, positive to the right, is a roll the other way).
  float roll = bikeRot.eulerAngles().z;
  // Signed degrees: 350 becomes -10.
  if (roll > 180) roll -= 360;
  const float side = leanSidewaysAngle.value();
  // The forward tilt of the chest offset is dropped on a wheelie.
  const float rx = isOnWheelie.value() ? 0.0f : rotationOffset.x;
  Transform& chest = chestIKTarget->transform();
  Transform& hip = hipIKTarget->transform();

  if (isOwner()) {
    // The values of the previous frame go out first: the other peers lag one frame.
    turnAngleXNV = turnAngleX;
    stuntModeBodyNV = stuntModeBody;
    wheelieFactorNV = wheelieFactor;
    impactDirectionNV = impactDirection;
    if (noiseProperties.useNoise) runNoise(dt);

    turnAngleX = bikeRot.eulerAngles().x;
    // The sign matters because the chest takes half of it: a pitch of 350 has to give -5, not 175.
    if (turnAngleX > 180) turnAngleX -= 360;
    const Vector3& d = impactDirection;
    Vector3 P{chestOffset.x - 0.25f * lean + 0.05f * d.x, chestOffset.y + wheelieFactor + 0.05f * d.y,
              chestOffset.z + 0.05f * d.z};
    chest.setLocalPosition(P);
    // Only the length of P counts here; the direction is straight up, tilted by rx and the side
    // lean. With a length of 0.6, rx 0 and a side lean of 20, the tilt is 5 degrees and the chest
    // sits about 0.05 to the right.
    chest.setLocalPosition((E(rx, 0, -kInward * side) * Vector3::up()) * P.magnitude());
    // stuntModeBody decides who turns the chest: at 0 it takes the pose worked out here, at 1 it
    // keeps the rotation it has. The hips below use it the same way.
    chest.setRotation(Quaternion::lerp(
        E(initialChestRotationX + 0.5f * turnAngleX, yaw - 0.1f * lean - side, roll - kInward * (0.5f * lean + side)),
        chest.rotation(), stuntModeBody));
    hip.setLocalPosition({hipOffset.x - 0.25f * lean, hipOffset.y, hipOffset.z});
    hip.setRotation(
        Quaternion::lerp(E(initialHipRotationX + turnAngleX, yaw, 0.5f * lean), hip.rotation(), stuntModeBody));
  } else {
    // Pitch, wheelie, impact and stunt values come from the owner's published copies here, not
    // from this peer's own fields.
    const Vector3 m = impactDirectionNV.value();
    Vector3 P{chestOffset.x - 0.35f * lean + 0.05f * m.x, chestOffset.y + wheelieFactorNV.value() + 0.05f * m.y,
              chestOffset.z + 0.05f * m.z};
    chest.setLocalPosition(P);
    chest.setLocalPosition((E(rx, 0, -kInward * side) * Vector3::up()) * P.magnitude());
    chest.setRotation(Quaternion::lerp(
        E(initialChestRotationX + turnAngleXNV.value(), yaw - 0.1f * lean + side, roll - kInward * (0.5f * lean + side)),
        chest.rotation(), stuntModeBodyNV.value()));
    hip.setLocalPosition({hipOffset.x + 0.01f * lean, hipOffset.y, hipOffset.z});
    hip.setRotation(Quaternion::lerp(E(initialHipRotationX + turnAngleXNV.value(), yaw, 0.5f * lean), hip.rotation(),
                                     stuntModeBodyNV.value()));
  }
  wholeRider(dt);
}

void duralperso::wholeRider(float dt) {
  const float side = leanSidewaysAngle.value();
  // On the seat the rider tips a few degrees more into the turn than the bike.
  transform().setLocalRotation(Quaternion::euler(rotationOffset) * E(leanFowardAngle.value(), 0, 0) * E(0, 0, -kSeatInward * side));
  Vector3 p = transform().localPosition();
  const float target = isOnWheelie.value() ? -MaxMin.x : -MaxMin.y;
  // Slides the rider along the seat, keeping x and y. At 0.02 s a frame a tenth of the gap closes:
  // with MaxMin (0.3, 0.1), a wheelie takes z from -0.1 to -0.12 in the first frame, heading for
  // -0.3.
  p.z += (target - p.z) * 5 * dt;
  transform().setLocalPosition(p);
}

}  // namespace moto::game
