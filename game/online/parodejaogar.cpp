/*
 * Polls the Escape key each frame and asks AppServices to quit; SairDoJogo() logs first, whichever
 * way it was reached.
 */
#include "game/online/parodejaogar.h"

#include "engine/input/Input.h"
#include "engine/platform/Application.h"
#include "engine/scene/World.h"

namespace moto::game {

void parodejaogar::update() {
  if (world().get<Input>().getKeyDown(Key::Escape)) SairDoJogo();
}

void parodejaogar::SairDoJogo() {
  world().log().debug("Saiu do jogo");
  world().get<AppServices>().quit();
}

}  // namespace moto::game
