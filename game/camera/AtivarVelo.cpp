/*
 * Copies one object's own active flag onto another each frame, and does nothing unless both
 * references are set.
 */
#include "game/camera/AtivarVelo.h"

#include "engine/scene/GameObject.h"

namespace moto::game {

void AtivarVelo::reflect(Fields& f) {
  f("objetoAtivador", objetoAtivador);
  f("objetoAtivado", objetoAtivado);
}

void AtivarVelo::update() {
  if (objetoAtivador && objetoAtivado) objetoAtivado->setActive(objetoAtivador->activeSelf());
}

}  // namespace moto::game
