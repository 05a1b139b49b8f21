/*
 * Keeps two cameras in opposite active states from one flag, isCamera1Active, which SwitchCamera
 * flips. update eases the second camera's pitch toward a resting offset, or toward an angle taken
 * from the owner's bike during a wheelie. It does so whichever camera is on, so the pitch is
 * current at the moment of a switch.
 */
#include "game/camera/mudancasfilmadora.h"

#include "engine/render/Camera.h"
#include "engine/scene/World.h"
#include "game/motorcycle/fisicaandamoto.h"

namespace moto::game {

void mudancasfilmadora::reflect(Fields& f) {
  f("camera1", camera1);
  f("camera2", camera2);
  f("capacete", capacete);
  f("cameraOffWheelieOffset", cameraOffWheelieOffset);
}

void mudancasfilmadora::start() {
  if (!camera1) camera1 = Camera::main(world());
  if (camera1) camera1->gameObject().setActive(true);
  if (camera2) camera2->gameObject().setActive(false);
  mt = fisicaandamoto::Owner(world());
  if (capacete) capacete->setActive(isCamera1Active);
}

void mudancasfilmadora::SwitchCamera() {
  isCamera1Active = !isCamera1Active;
  if (camera1) camera1->gameObject().setActive(isCamera1Active);
  if (camera2) camera2->gameObject().setActive(!isCamera1Active);
  if (capacete) capacete->setActive(isCamera1Active);
}

void mudancasfilmadora::update() {
  if (!camera2) return;
  float a = cameraOffWheelieOffset.x;
  fisicaandamoto* owner = fisicaandamoto::Owner(world()).get();
  if (owner && owner->isOnWheelie) {
    Vector3 fwd = owner->transform().forward();
    Vector3 flat = Quaternion::euler(0, owner->transform().eulerAngles().y, 0) * Vector3::forward();
    // The angle between zero-length vectors is undefined, so such a pair counts as level.
    float angle = fwd.sqrMagnitude() * flat.sqrMagnitude() < 1e-15f ? 0.0f : Vector3::angle(fwd, flat);
    // A bike raised by 50 degrees with an offset of 10 gives 40; at 20 degrees the pitch equals
    // the resting offset.
    a = angle - 20.0f + cameraOffWheelieOffset.x;
  }
  Transform& t = camera2->transform();
  // Unclamped on purpose: a frame longer than 0.2 s may overshoot.
  t.setLocalRotation(Quaternion::lerpUnclamped(t.localRotation(), Quaternion::euler(a, 0, 0),
                                               world().time().deltaTime() * 5.0f));
}

}  // namespace moto::game
