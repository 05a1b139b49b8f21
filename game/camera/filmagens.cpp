/*
 * Rebuilds the camera's place on each lateUpdate, starting from the camera's own current height
 * and yaw. Both ease toward the target's, the position follows from them and usedDistance, and a
 * ray from the look point may then shorten the result. Without a target the camera stays where it
 * is.
 */
#include "game/camera/filmagens.h"

#include "engine/physics/PhysicsWorld.h"
#include "engine/scene/World.h"
#include "game/camera/MotoPerfectMouseLook.h"

namespace moto::game {

void filmagens::reflect(Fields& f) {
  f("target", target);
  f("stuntCamera", stuntCamera);
  f("distance", distance);
  f("height", height);
  f("heightDamping", heightDamping);
  f("lookAtHeight", lookAtHeight);
  f("rotationSnapTime", rotationSnapTime);
  f("lookAtVector", lookAtVector);
}

void filmagens::start() { perfectMouseLook = getComponent<MotoPerfectMouseLook>(); }

void filmagens::lateUpdate() {
  if (!target) return;
  const float dt = world().time().deltaTime();
  Transform& cam = transform();
  Transform& t = target->transform();
  const Vector3 tp = t.position();

  wantedHeight = tp.y + height;
  currentHeight = cam.position().y;
  wantedRotationAngle = t.eulerAngles().y;
  currentRotationAngle = cam.eulerAngles().y;
  // During a drag the yaw stays as the free look left it, so only the position follows the target.
  if (!perfectMouseLook || !perfectMouseLook->movement)
    currentRotationAngle = smoothDampAngle(currentRotationAngle, wantedRotationAngle, yVelocity, rotationSnapTime, dt);
  currentHeight += (wantedHeight - currentHeight) * clamp01(heightDamping * world().time().fixedDeltaTime());
  usedDistance = smoothDampAngle(usedDistance, distance, zVelocity, 0.1f, dt);

  wantedPosition = Vector3{tp.x, currentHeight, tp.z} + Quaternion::euler(0, currentRotationAngle, 0) *
                                                           Vector3{0, 0, -usedDistance};
  cam.setPosition(wantedPosition);
  cam.lookAt(tp + lookAtVector);
  lookAtVector = {0, lookAtHeight, 0};

  // Pull in before whatever stands between the look point and the camera.
  const Vector3 p = tp + lookAtVector;
  const Vector3 n = (cam.position() - p).normalized();
  RaycastHit hit;
  // With distance 20 the ray reaches 19.8, and a hit puts the camera 2 units from the hit point,
  // on the look point's side.
  if (world().get<PhysicsWorld>().raycast(p, n, hit, 0.99f * distance)) cam.setPosition(hit.point - n * 2.0f);
}

}  // namespace moto::game
