/*
 * Adds up smoothed mouse motion into a pair of angles and applies them as a local rotation around
 * a rest direction. start takes that rest direction from the object's first pose, and lateUpdate
 * does the rest in one pass. The movement flag it leaves behind tells filmagens whether to hold
 * the player's orbit.
 */
#include "game/camera/MotoPerfectMouseLook.h"

#include "engine/input/Input.h"
#include "engine/scene/World.h"

namespace moto::game {

void MotoPerfectMouseLook::reflect(Fields& f) {
  f("clampInDegrees", clampInDegrees);
  f("sensitivity", sensitivity);
  f("smoothing", smoothing);
  f("autoRotate", autoRotate);
}

void MotoPerfectMouseLook::start() {
  Vector3 e = transform().localEulerAngles();
  targetDirection = {e.x, e.y};
}

void MotoPerfectMouseLook::lateUpdate() {
  const Quaternion rest = Quaternion::euler(targetDirection.x, targetDirection.y, 0);
  Input& in = world().get<Input>();
  Vector2 m{in.getAxisRaw("Mouse X"), in.getAxisRaw("Mouse Y")};
  // With sensitivity 2 and smoothing 3, an axis value of 1 becomes 6, and the first frame goes a
  // third of the way, to 2.
  m = Vector2::scale(m, Vector2::scale(sensitivity, smoothing));
  _smoothMouse.x += (m.x - _smoothMouse.x) * clamp01(1.0f / smoothing.x);
  _smoothMouse.y += (m.y - _smoothMouse.y) * clamp01(1.0f / smoothing.y);
  _mouseAbsolute += _smoothMouse;

  if (_smoothMouse.sqrMagnitude() < 1e-10f && autoRotate) {
    Vector3 e = transform().localEulerAngles();
    targetDirection = {e.x, e.y};
    _mouseAbsolute = {};
    movement = false;
    return;
  }
  movement = true;
  if (clampInDegrees.x < 360) _mouseAbsolute.x = clamp(_mouseAbsolute.x, -clampInDegrees.x * 0.5f, clampInDegrees.x * 0.5f);
  if (clampInDegrees.y < 360) _mouseAbsolute.y = clamp(_mouseAbsolute.y, -clampInDegrees.y * 0.5f, clampInDegrees.y * 0.5f);

  Quaternion pitch = Quaternion::angleAxis(-_mouseAbsolute.y, rest * Vector3::right());
  Quaternion q = pitch * rest;
  transform().setLocalRotation(q);
  // World up is taken into the frame of the pitched rotation, so the pitch has to be set on the
  // transform first.
  Vector3 localUp = transform().inverseTransformDirection(Vector3::up());
  transform().setLocalRotation(q * Quaternion::angleAxis(_mouseAbsolute.x, localUp));
}

}  // namespace moto::game
