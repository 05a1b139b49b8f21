/*
 * Walks the bikes each frame and moves the first child of each other player's name plate; turning
 * it also takes a bike owned by this peer and a follow camera.
 */
#include "game/online/ShowNames.h"

#include "engine/scene/World.h"
#include "game/camera/filmagens.h"
#include "game/motorcycle/fisicaandamoto.h"

namespace moto::game {

filmagens* ShowNames::camera() {
  // The follow camera rarely changes: kept while it is active, else looked for again.
  filmagens* c = camera_.get();
  if (!c || c->destroyPending() || !c->gameObject().activeInHierarchy()) {
    c = world().findObjectOfType<filmagens>();
    camera_ = c;
  }
  return c;
}

void ShowNames::update() {
  fisicaandamoto* mine = fisicaandamoto::Owner(world()).get();
  filmagens* cam = nullptr;
  for (fisicaandamoto* bike : fisicaandamoto::Bikes(world())) {
    if (bike->destroyPending() || !bike->gameObject().activeInHierarchy()) continue;
    if (bike->isOwner() || !bike->NamePlate || bike->NamePlate->transform().childCount() == 0) continue;
    // Looked up only when a plate needs it, then reused for the remaining bikes; without an own
    // bike, plates still move but keep their rotation.
    if (mine && !cam) cam = camera();
    Transform* plate = bike->NamePlate->transform().child(0);
    plate->setPosition(bike->transform().position() + Vector3{0, 2.5f, 0});
    if (mine && cam) {
      Vector3 forward = plate->position() - cam->transform().position();
      // A plate within 0.0001 units of the camera keeps its rotation, as so short a vector gives
      // no usable direction.
      if (forward.sqrMagnitude() > 1e-8f) plate->setRotation(Quaternion::lookRotation(forward, Vector3::up()));
    }
  }
}

}  // namespace moto::game
