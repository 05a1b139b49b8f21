/*
 * A routine begun in start waits, checks the bot count against maxBots and calls SpawnOne, which
 * links each new bot back to this spawner. The count rises here and falls through BotEnded, so a
 * bot must report its end for its slot to be refilled.
 */
#include "game/world/passos.h"

#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Transform.h"
#include "engine/scene/World.h"
#include "game/world/BotHuman.h"

namespace moto::game {

void passos::start() { startRoutine(spawnRoutine()); }

Routine passos::spawnRoutine() {
  for (;;) {
    co_await WaitForSeconds{static_cast<float>(tempoParaSpawn)};
    if (bots < maxBots) SpawnOne();
    // Gives up at least one frame per round, even with a wait of zero seconds.
    co_await NextFrame{};
  }
}

GameObject* passos::SpawnOne() {
  if (prefabBotHuman.empty() || Quarteirao.empty()) return nullptr;
  Random& rnd = world().random();
  const TemplateRef& t = prefabBotHuman[static_cast<size_t>(rnd.range(0, static_cast<int>(prefabBotHuman.size())))];
  GameObject* block = Quarteirao[static_cast<size_t>(rnd.range(0, static_cast<int>(Quarteirao.size())))].get();
  // A removed block, or one without waypoints, has nowhere for a bot to appear.
  if (!block || block->transform().childCount() == 0) return nullptr;
  GameObject* g = world().instantiate(t, block->transform().child(0)->position(), Quaternion::identity());
  if (!g) return nullptr;
  auto* bot = g->getComponent<BotHuman>();
  if (!bot) {
    world().log().error("Pedestrian template '" + t.name + "' has no BotHuman");
    world().destroy(g);
    return nullptr;
  }
  // Counted only after the BotHuman check, so a failed attempt uses up no slot.
  ++bots;
  bot->waypoints.assign(block->transform().childCount(), Ref<GameObject>());
  bot->passos = this;
  bot->Quarteirao = block;
  return g;
}

}  // namespace moto::game
