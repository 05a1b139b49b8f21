/*
 * Walks every bike in the world once a frame and places the first child of its NamePlate in world
 * space, passing over the local player's own bike.
 */
#include "game/online/ShowNames.h"

#include "engine/scene/World.h"
#include "game/camera/filmagens.h"
#include "game/motorcycle/fisicaandamoto.h"

namespace moto::game {

void ShowNames::update() {
  fisicaandamoto* mine = fisicaandamoto::Owner(world()).get();
  filmagens* cam = world().findObjectOfType<filmagens>();
  for (fisicaandamoto* bike : world().findObjectsOfType<fisicaandamoto>()) {
    if (bike->isOwner() || !bike->NamePlate || bike->NamePlate->transform().childCount() == 0) continue;
    Transform* plate = bike->NamePlate->transform().child(0);
    plate->setPosition(bike->transform().position() + Vector3{0, 2.5f, 0});
    // Until both the local bike and a camera exist, plates still follow their bikes but keep their
    // rotation.
    if (mine && cam) {
      Vector3 forward = plate->position() - cam->transform().position();
      // A squared length: within 0.1 mm of the camera there is no usable direction to look along.
      if (forward.sqrMagnitude() > 1e-8f) plate->setRotation(Quaternion::lookRotation(forward, Vector3::up()));
    }
  }
}

}  // namespace moto::game
