#include "game/world/passos.h"

#include <tuple>
#include <vector>

#include "engine/core/Log.h"
#include "engine/physics/Rigidbody.h"
#include "engine/core/Random.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Transform.h"
#include "engine/scene/World.h"
#include "game/motorcycle/fisicaandamoto.h"
#include "game/world/BotHuman.h"
#include "game/world/PedestrianReport.h"

namespace moto::game {

namespace {
constexpr float kApart = 1.5f;  // metres between a new walker and any other
}  // namespace

void passos::start() { startRoutine(spawnRoutine()); }

Routine passos::spawnRoutine() {
  for (;;) {
    co_await WaitForSeconds{static_cast<float>(tempoParaSpawn)};
    if (aroundPlayer > 0) {
      // Up to maxBots at once: a player who comes into a street finds it busy.
      Fill();
    } else if (bots < maxBots) {
      SpawnOne();
    }
    co_await NextFrame{};
  }
}

void passos::Fill() {
  for (int tries = 0; bots < maxBots && tries < maxBots * 2; ++tries) SpawnOne();
}

bool passos::playerPosition(Vector3& out) const {
  fisicaandamoto* bike = fisicaandamoto::Owner(world()).get();
  if (!bike) return false;
  out = bike->transform().position();
  return true;
}

void passos::update() {
  world().get<PedestrianTally>().sample(world());
  Vector3 at;
  if (aroundPlayer <= 0 || !playerPosition(at)) return;
  // The walkers left behind make room for ones ahead: those out of reach, and
  // on the move those the bike has left 60 m behind.
  const float drop = aroundPlayer * 1.15f;
  Vector3 heading;
  if (fisicaandamoto* bike = fisicaandamoto::Owner(world()).get(); bike && bike->rb) heading = bike->rb->velocity();
  heading.y = 0;
  const bool moving = heading.sqrMagnitude() > 9;
  if (moving) heading = heading.normalized();
  bool dropped = false;
  const std::vector<BotHuman*> bots = BotHuman::All(world());  // End() may change the list
  for (BotHuman* b : bots) {
    if (b->destroyPending() || !b->gameObject().activeInHierarchy()) continue;
    if (b->passos.get() != this || b->ended()) continue;
    const Vector3 d = b->transform().position() - at;
    if (d.sqrMagnitude() > drop * drop || (moving && Vector3::dot(d, heading) < -60)) {
      b->End();
      dropped = true;
    }
  }
  // At once, not at the next wake: walkers made together are often passed
  // together, and the street ahead would stand empty until then.
  if (dropped) Fill();
}

int passos::pedestriansNear(World& world, float radius) {
  fisicaandamoto* bike = fisicaandamoto::Owner(world).get();
  if (!bike) return 0;
  const Vector3 at = bike->transform().position();
  int n = 0;
  for (BotHuman* b : BotHuman::All(world))
    if (!b->destroyPending() && b->gameObject().activeInHierarchy() && !b->ended() &&
        (b->transform().position() - at).sqrMagnitude() <= radius * radius)
      ++n;
  return n;
}

GameObject* passos::SpawnOne() {
  if (prefabBotHuman.empty() || Quarteirao.empty()) return nullptr;
  Random& rnd = world().random();
  const TemplateRef& t = prefabBotHuman[static_cast<size_t>(rnd.range(0, static_cast<int>(prefabBotHuman.size())))];
  GameObject* block = nullptr;
  int first = 0;
  Vector3 player;
  const bool around = aroundPlayer > 0;
  // Around the player, nobody walks before there is a player to meet them.
  if (around && !playerPosition(player)) return nullptr;
  Vector3 at;
  Quaternion facing = Quaternion::identity();
  if (around) {
    // A stretch between two waypoints with its end near the bike, on any
    // block; on the move, only those ahead of it or beside it, which it will
    // pass. The bot starts on its way along it, walking to its far end.
    Vector3 heading;
    if (fisicaandamoto* bike = fisicaandamoto::Owner(world()).get(); bike && bike->rb) heading = bike->rb->velocity();
    heading.y = 0;
    const bool moving = heading.sqrMagnitude() > 9;
    if (moving) heading = heading.normalized();
    std::vector<std::pair<GameObject*, int>> near;
    for (auto& q : Quarteirao) {
      if (!q) continue;
      Transform& qt = q->transform();
      for (size_t i = 1; i < qt.childCount(); ++i) {
        const Vector3 d = qt.child(i)->position() - player;
        if (d.sqrMagnitude() > aroundPlayer * aroundPlayer) continue;
        if (moving && Vector3::dot(d, heading) < -20) continue;
        near.emplace_back(q.get(), static_cast<int>(i));
      }
    }
    if (near.empty()) return nullptr;
    // Apart from every other walker: two on one spot would stand in each other.
    const std::vector<BotHuman*>& others = BotHuman::All(world());
    bool found = false;
    for (int attempt = 0; attempt < 4 && !found; ++attempt) {
      std::tie(block, first) = near[static_cast<size_t>(rnd.range(0, static_cast<int>(near.size())))];
      const Vector3 from = block->transform().child(static_cast<size_t>(first - 1))->position();
      const Vector3 to = block->transform().child(static_cast<size_t>(first))->position();
      at = Vector3::lerp(from, to, rnd.range(0.0f, 0.85f));
      found = true;
      for (const BotHuman* o : others)
        if (!o->ended() && !o->destroyPending() && o->gameObject().activeInHierarchy() &&
            (o->transform().position() - at).sqrMagnitude() < kApart * kApart)
          found = false;
      Vector3 way = to - from;
      way.y = 0;
      if (way.sqrMagnitude() > 1e-6f) facing = Quaternion::lookRotation(way, Vector3::up());
    }
    if (!found) return nullptr;
  } else {
    block = Quarteirao[static_cast<size_t>(rnd.range(0, static_cast<int>(Quarteirao.size())))].get();
    // A removed block, or one without waypoints, has nowhere for a bot to appear.
    if (!block || block->transform().childCount() == 0) return nullptr;
    at = block->transform().child(0)->position();
  }
  GameObject* g = world().instantiate(t, at, facing);
  if (!g) return nullptr;
  auto* bot = g->getComponent<BotHuman>();
  if (!bot) {
    world().log().error("Pedestrian template '" + t.name + "' has no BotHuman");
    world().destroy(g);
    return nullptr;
  }
  ++bots;
  bot->waypoints.assign(block->transform().childCount(), Ref<GameObject>());
  bot->passos = this;
  bot->Quarteirao = block;
  bot->currentWaypoint = first;
  if (around) bot->startAt = at;
  return g;
}

}  // namespace moto::game
