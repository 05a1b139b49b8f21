#include "game/camera/quantidadefps.h"

#include "engine/scene/World.h"
#include "game/camera/filmagens.h"
#include "game/motorcycle/fisicaandamoto.h"
#include "game/rider/mlkcaido.h"

namespace moto::game {

void quantidadefps::reflect(Fields& f) {
  f("target", target);
  f("externalCharacter", externalCharacter);
}

void quantidadefps::start() {
  filmagens = world().findObjectOfType<game::filmagens>();
  motoStatus = world().findObjectOfType<game::mlkcaido>();
}

void quantidadefps::lateUpdate() {
  if (!filmagens) return;
  if (externalCharacter) {
    if (!externalCharacter->activeInHierarchy()) return;
    filmagens->target = externalCharacter;
    return;
  }
  // The bike may be spawned after this started: then the local player's crash component is meant.
  if (!motoStatus)
    if (fisicaandamoto* mine = fisicaandamoto::Owner(world()).get()) motoStatus = mine->getComponent<game::mlkcaido>();
  if (game::mlkcaido* m = motoStatus.get(); m && m->dislodged.value())
    if (GameObject* r = m->instantiatedRagdoll.get()) {
      if (Transform* hips = r->transform().root()->find("mixamorig:Hips")) filmagens->target = &hips->gameObject();
      return;
    }
  // A spawned bike can't be named in the scene's file: the local player's is meant.
  if (!target)
    if (fisicaandamoto* mine = fisicaandamoto::Owner(world()).get()) target = &mine->gameObject();
  if (target) filmagens->target = &target->transform().root()->gameObject();
  else if (fisicaandamoto* owner = fisicaandamoto::Owner(world()).get()) filmagens->target = &owner->gameObject();
}

}  // namespace moto::game
