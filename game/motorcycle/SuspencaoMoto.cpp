/*
 * Configures the joints of a sprung fork and swing arm and keeps their travel visible on other
 * peers. start() sets the joints and records the rest poses; Tick() measures the owner's parts
 * against those poses and stores two network values; update() rebuilds the pose from them
 * elsewhere. Both sides must start from the same rest pose, or the copies sit offset.
 */
#include "game/motorcycle/SuspencaoMoto.h"

#include <cmath>

#include "engine/scene/World.h"
#include "game/motorcycle/fisicaandamoto.h"

namespace moto::game {

void SuspencaoMoto::reflect(Fields& f) {
  f("enable", enable);
  f("fSuspension", fSuspension);
  f("rSuspension", rSuspension);
  f("frontSpring", frontSpring, field::range(0, 1e9));
  f("frontDamper", frontDamper, field::range(0, 1e9));
  f("rearSpring", rearSpring, field::range(0, 1e9));
  f("rearDamper", rearDamper, field::range(0, 1e9));
  f("frontSuspensionMesh", frontSuspensionMesh);
  f("spring", spring);
  f("fSuspensionDirection", fSuspensionDirection, field::range(-1, 1));
}

void SuspencaoMoto::start() {
  t = networkManager().onTick.scoped([this] { Tick(); });
  fisicaandamoto = getComponent<game::fisicaandamoto>();
  ConfigurableJoint* fork = fSuspension ? fSuspension->getComponent<ConfigurableJoint>() : nullptr;
  ConfigurableJoint* arm = rSuspension ? rSuspension->getComponent<ConfigurableJoint>() : nullptr;
  // The joints read this flag here once; a later change reaches just the mesh and spring in
  // update().
  if (enable) {
    if (fork) {
      fork->setYMotion(ConfigurableJointMotion::Limited);
      fLimit.limit = 0.01f;
      fork->setLinearLimit(fLimit);
      fSpring.spring = 10000;
      fSpring.damper = 500;
      fork->setLinearLimitSpring(fSpring);
      fDrive.positionSpring = frontSpring;
      fDrive.positionDamper = frontDamper;
      fDrive.maximumForce = kInfinity;
      fork->setYDrive(fDrive);
    }
    if (arm) {
      // With the angle free, the drive's spring and damper are what hold the arm up.
      arm->setAngularXMotion(ConfigurableJointMotion::Free);
      rDrive.positionSpring = rearSpring;
      rDrive.positionDamper = rearDamper;
      rDrive.maximumForce = kInfinity;
      arm->setAngularXDrive(rDrive);
    }
  } else {
    if (fork) fork->setYMotion(ConfigurableJointMotion::Locked);
    if (arm) arm->setAngularXMotion(ConfigurableJointMotion::Locked);
  }
  if (spring) initialSpringScale = spring->transform().localScale();
  if (fSuspension) fSuspensionInitialPos = fSuspension->transform().localPosition();
  if (rSuspension) rSuspensionAngleInitialRot = rSuspension->transform().localRotation();
}

void SuspencaoMoto::onDestroy() { t.reset(); }

void SuspencaoMoto::Tick() {
  if (!isOwner()) return;
  // A distance has no sign; the peers get the direction from fSuspensionDirection.
  if (fSuspension)
    fSuspensionElevation = Vector3::distance(fSuspension->transform().localPosition(), fSuspensionInitialPos);
  if (rSuspension) {
    // q and -q are the same rotation, hence the absolute value; the cap at 1 keeps acos defined
    // when rounding overshoots.
    float d = std::min(std::fabs(Quaternion::dot(rSuspensionAngleInitialRot, rSuspension->transform().localRotation())), 1.0f);
    // The dot is the cosine of half the angle: 0.9962 gives 2 * 5 = 10 degrees. Turns under about
    // 0.16 degrees count as none.
    rSuspensionAngle = d > 0.999999f ? 0.0f : 2.0f * std::acos(d) * kRad2Deg;
  }
}

void SuspencaoMoto::update() {
  if (enable) {
    if (frontSuspensionMesh && fisicaandamoto && fisicaandamoto->motoGeometry.handles)
      frontSuspensionMesh->transform().setRotation(fisicaandamoto->motoGeometry.handles->transform().rotation());
    if (spring && rSuspension) {
      float pitch = rSuspension->transform().eulerAngles().x;
      // A pitch of 5 degrees takes 0.25 off the spring's height scale. Outside 0 to 20 the spring
      // keeps its last scale.
      if (pitch > 0 && pitch < 20) {
        Vector3 s = initialSpringScale;
        spring->transform().setLocalScale({s.x, s.y - clamp01(pitch / 20.0f), s.z});
      }
    }
  }
  // The owner's parts are moved by its own physics; posing them here as well would fight the
  // joints.
  if (isOwner()) return;
  if (rSuspension)
    rSuspension->transform().setLocalRotation(rSuspensionAngleInitialRot *
                                              Quaternion::angleAxis(rSuspensionAngle.value(), Vector3::right()));
  if (fSuspension)
    fSuspension->transform().setLocalPosition(fSuspensionInitialPos + fSuspensionDirection * fSuspensionElevation.value());
}

}  // namespace moto::game
