#pragma once
// Keeps up to maxBots pedestrians alive: every tempoParaSpawn seconds it makes
// one from a random template at the start of a random block. Local to each
// peer: pedestrians are not networked.
#include <vector>

#include "engine/core/Math.h"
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
  // Around the player: with a radius, every wake fills up to maxBots at once,
  // each bot somewhere along a stretch of pavement between two waypoints
  // within that distance of the local player's bike (ahead of it or beside it
  // while it rides) and apart from the others; a bot further than
  // `aroundPlayer` x 1.15, or 60 m behind the riding bike, is taken away and
  // one ahead made in the same frame. 0: the whole map, one bot a wake, each
  // at its block's start.
  float aroundPlayer = 0;

  void reflect(Fields& f) override {
    f("Quarteirao", Quarteirao);
    f("prefabBotHuman", prefabBotHuman);
    f("maxBots", maxBots);
    f("tempoParaSpawn", tempoParaSpawn);
    f("bots", bots);
    f("aroundPlayer", aroundPlayer, field::range(0, 5000));
  }
  void start() override;
  void update() override;

  // One spawn attempt; the bot, or null. Around the player it starts on its
  // way between two waypoints near the bike, else at its block's start.
  GameObject* SpawnOne();
  // Around the player: spawns until maxBots live (or no place is left).
  void Fill();
  // Where the local player's bike is; false without one.
  bool playerPosition(Vector3& out) const;
  // The walkers of this World within `radius` of the local player's bike.
  static int pedestriansNear(World& world, float radius);
  // A bot of this spawner ended itself.
  void BotEnded() { bots = bots > 0 ? bots - 1 : 0; }

 private:
  Routine spawnRoutine();
};

}  // namespace moto::game
