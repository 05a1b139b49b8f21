#pragma once
// Keeps up to maxBots pedestrians alive: every tempoParaSpawn seconds it makes
// one from a random template at the start of a random block. Local to each
// peer: pedestrians are not networked.
#include <vector>

#include "engine/core/Routine.h"
#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"

namespace moto::game {

class passos : public Component {
 public:
  // The blocks: each block's children are its waypoints in walking order.
  std::vector<Ref<GameObject>> Quarteirao;
  std::vector<TemplateRef> prefabBotHuman;
  int maxBots = 0;
  int tempoParaSpawn = 3;
  int bots = 0;

  void reflect(Fields& f) override {
    f("Quarteirao", Quarteirao);
    f("prefabBotHuman", prefabBotHuman);
    f("maxBots", maxBots);
    f("tempoParaSpawn", tempoParaSpawn);
    f("bots", bots);
  }
  void start() override;

  // One spawn attempt (what each wake of the routine does); the bot, or null.
  GameObject* SpawnOne();
  // A bot of this spawner ended itself.
  void BotEnded() { bots = bots > 0 ? bots - 1 : 0; }

 private:
  Routine spawnRoutine();
};

}  // namespace moto::game
