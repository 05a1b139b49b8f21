/*
 * Holds the main camera on an orbit around the followed object and turns it so that the object
 * shows at a chosen place on the screen. Each lateUpdate adds the pending drag to the heading,
 * asks wantedPosition() for the orbit point, glides towards it and then aims from where the camera
 * really stands. Both steps go through framing(), which tries lookFrom() at different distances
 * when a box has to stay in view.
 */
#include "game/camera/FreeLookRig.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Time.h"
#include "engine/render/Camera.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/World.h"

namespace moto::game {

void FreeLookRig::reflect(Fields& f) {
  f("follow", follow);
  f("topRig", topRig);
  f("middleRig", middleRig);
  f("bottomRig", bottomRig);
  f("heading", heading);
  f("damping", damping);
}

void FreeLookRig::onEnable() { snap_ = true; }

Quaternion FreeLookRig::lookFrom(const Vector3& position) const {
  Camera* cam = Camera::main(world());
  const Vector3 look = follow ? follow->transform().position() - position : transform().forward();
  const Quaternion at = look.magnitude() > 1e-4f ? Quaternion::lookRotation(look) : transform().rotation();
  if (!cam) return at;
  const float u = std::clamp(2 * viewCentre - 1, -1.0f, 1.0f);
  // With a 60 degree field of view, aspect 2 and viewCentre 0.75, u is 0.5 and the turn is
  // atan(0.5 * 0.577 * 2), about 30 degrees.
  const float turn = std::atan(u * std::tan(cam->fieldOfView * 0.5f * kDeg2Rad) * cam->aspect()) * kRad2Deg;
  return Quaternion::euler(0, -turn, 0) * at;
}

FreeLookRig::Framing FreeLookRig::framing() const {
  Camera* cam = Camera::main(world());
  if (!keepInView || !follow || !cam || !(cam->aspect() > 0)) return {};
  const Vector3 target = follow->transform().position();
  const float yaw = gameObject().transform().eulerAngles().y + heading;
  const Vector3 out = Quaternion::euler(0, yaw, 0) * Vector3{0, middleRig.height, -middleRig.radius};
  const float ty = std::tan(cam->fieldOfView * 0.5f * kDeg2Rad), tx = ty * cam->aspect();
  // The view's part of the screen in -1..1 across, with a margin; the box's
  // height has to fit the screen's, which the camera's pitch centres it in.
  const float w = std::clamp(viewWidth, 0.1f, 1.0f), c = std::clamp(2 * viewCentre - 1, -1.0f, 1.0f);
  const float x0 = c - w * 0.92f, x1 = c + w * 0.92f, span = 2 * std::atan(ty * 0.9f);
  auto fit = [&](float k, float& pitch) {
    const Vector3 pos = target + out * k;
    const Quaternion back = Quaternion::inverse(lookFrom(pos));
    const Vector3 lo = inView.min(), hi = inView.max();
    float below = 1e9f, above = -1e9f;
    bool across = true;
    for (int i = 0; i < 8; ++i) {
      const Vector3 corner{i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z};
      const Vector3 v = back * (corner - pos);
      // A corner at or behind the near plane has no usable projection, so this distance fails at
      // once and leaves pitch as it was.
      if (v.z <= cam->nearClipPlane) return false;
      const float x = v.x / (v.z * tx), up = std::atan2(v.y, v.z);
      across = across && x >= x0 && x <= x1;
      below = std::min(below, up), above = std::max(above, up);
    }
    // Corners seen from -20 to 10 degrees give a pitch of 5, nose down, which brings the box to
    // the middle of the screen's height.
    pitch = -(below + above) * 0.5f * kRad2Deg;
    return across && above - below <= span;
  };
  Framing f;
  if (fit(1, f.pitch)) return f;
  // Pulled out until it fits (the box gets smaller on screen the farther the
  // camera is), to at most four times as far.
  float in = 1, far = 4;
  if (fit(far, f.pitch)) {
    // Here far fits and in does not, so fourteen halvings narrow the gap of 3 to about 0.0002 and
    // end on a distance that fits. The trial pitches are dropped, hence the last fit() for far.
    for (int i = 0; i < 14; ++i) {
      const float mid = (in + far) / 2;
      float p = 0;
      (fit(mid, p) ? far : in) = mid;
    }
    fit(far, f.pitch);
  }
  f.scale = far;
  return f;
}

float FreeLookRig::distanceScale() const { return framing().scale; }

Vector3 FreeLookRig::wantedPosition() const {
  if (!follow) return transform().position();
  const Transform& t = follow->transform();
  const float yaw = gameObject().transform().eulerAngles().y + heading;
  const float k = distanceScale();
  return t.position() + Quaternion::euler(0, yaw, 0) * Vector3{0, middleRig.height * k, -middleRig.radius * k};
}

void FreeLookRig::lateUpdate() {
  Camera* cam = Camera::main(world());
  if (!cam || !follow) return;
  heading = std::fmod(heading + horizontalAxis, 360.0f);
  horizontalAxis = 0;
  Transform& ct = cam->transform();
  const Vector3 want = wantedPosition();
  // At damping 6 and a 1/60 s frame the camera covers a tenth of the remaining way. The clamp
  // keeps a long frame from overshooting, and the first move after enabling jumps straight there.
  const float k = snap_ ? 1.0f : std::clamp(damping * world().time().deltaTime(), 0.0f, 1.0f);
  snap_ = false;
  ct.setPosition(ct.position() + (want - ct.position()) * k);
  const Vector3 look = follow->transform().position() - ct.position();
  if (look.magnitude() > 1e-4f) ct.setRotation(lookFrom(ct.position()) * Quaternion::euler(framing().pitch, 0, 0));
}

}  // namespace moto::game
