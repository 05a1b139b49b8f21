/*
 * Glides the main camera towards a point on the middle orbit and then aims it at the followed
 * object. A drag reaches it through horizontalAxis, which is consumed once per late update;
 * enabling the rig makes the next move a jump instead of a glide.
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

Vector3 FreeLookRig::wantedPosition() const {
  if (!follow) return transform().position();
  const Transform& t = follow->transform();
  // At yaw 0 the default middle orbit puts the camera 0.6 above and 3 back along z.
  const float yaw = gameObject().transform().eulerAngles().y + heading;
  return t.position() + Quaternion::euler(0, yaw, 0) * Vector3{0, middleRig.height, -middleRig.radius};
}

void FreeLookRig::lateUpdate() {
  Camera* cam = Camera::main(world());
  if (!cam || !follow) return;
  heading = std::fmod(heading + horizontalAxis, 360.0f);
  // Cleared so that one drag turns the heading once.
  horizontalAxis = 0;
  Transform& ct = cam->transform();
  const Vector3 want = wantedPosition();
  // Damping 6 and a 0.02 s frame close 12% of the distance; the clamp stops a long frame from
  // overshooting.
  const float k = snap_ ? 1.0f : std::clamp(damping * world().time().deltaTime(), 0.0f, 1.0f);
  snap_ = false;
  ct.setPosition(ct.position() + (want - ct.position()) * k);
  const Vector3 look = follow->transform().position() - ct.position();
  // A camera almost on top of its subject has no usable direction, so it keeps its rotation.
  if (look.magnitude() > 1e-4f) ct.setRotation(Quaternion::lookRotation(look));
}

}  // namespace moto::game
