/*
 * Turns the first touch's horizontal travel between fixed steps, times 0.3, into GarageOrbit's
 * horizontal axis; a new touch only sets lastX, its point of reference.
 */
#include "game/camera/dagraocamera2.h"

#include "engine/input/Input.h"
#include "engine/input/Screen.h"
#include "engine/scene/World.h"
#include "game/camera/GarageOrbit.h"

namespace moto::game {

void dagraocamera2::fixedUpdate() {
  Input& in = world().get<Input>();
  if (in.touchCount() == 0) {
    lastX.reset();
    return;
  }
  const float x = in.touch(0).position.x;
  const int third = world().get<Screen>().width / 3;
  // A width of 1080 gives a third of 360, so x from 360 to 720 counts.
  if (x < static_cast<float>(third) || x > static_cast<float>(2 * third)) return;
  GarageOrbit& orbit = world().get<GarageOrbit>();
  if (lastX && orbit.horizontalAxis) *orbit.horizontalAxis = (x - *lastX) * 0.3f;
  lastX = x;
}

}  // namespace moto::game
