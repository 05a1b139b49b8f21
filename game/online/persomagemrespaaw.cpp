#include "game/online/persomagemrespaaw.h"

#include "engine/physics/Rigidbody.h"
#include "engine/platform/Preferences.h"
#include "engine/scene/World.h"
#include "game/garage/BikeSelection.h"
#include "game/online/SpawnInOrder.h"
#include "net/NetworkObject.h"

namespace moto::game {

namespace {
constexpr float kClearance = 2.0f;  // metres around a spawn point that a bike takes up
struct SpawnerStatics {
  std::vector<Ref<GameObject>> spawners;
  int refusalsLogged = 0;
};
// Refused requests said in the log before it goes quiet about them: a client
// that keeps asking can't fill the host's log.
constexpr int kRefusalLogLimit = 20;
}  // namespace

std::vector<Ref<GameObject>>& persomagemrespaaw::spawners(World& world) { return world.get<SpawnerStatics>().spawners; }

void persomagemrespaaw::reflect(Fields& f) { f("prefabs", prefabs); }

void persomagemrespaaw::awake() {
  registerServerRpc(kSpawnPlayerServerRpc, true,
                    [this](net::ByteReader& args, net::ClientId sender) { serverSpawn(args, sender); });
}

void persomagemrespaaw::start() {
  auto& list = spawners(world());
  list.clear();
  for (GameObject* g : world().findAllWithTag("Spawner")) list.push_back(g);
  if (!isOwner()) return;
  // A stored choice that no longer fits the list (a list made shorter, or a
  // scene with fewer bikes) rides the first bike rather than none.
  const int bike = storedIndexOrFirst(world(), "IdBike", world().get<Preferences>().getInt("IdBike", 0), prefabs.size());
  const int at = world().findObjectOfType<SpawnInOrder>() ? 0 : world().random().range(0, static_cast<int>(list.size()));
  SpawnPlayerServerRpc(ownerClientId(), bike, at);
}

void persomagemrespaaw::SpawnPlayerServerRpc(uint64_t playerId, int32_t motoID, int32_t spawner) {
  net::ByteWriter args;
  args.varU(playerId);
  args.varI(motoID);
  args.varI(spawner);
  callServerRpc(kSpawnPlayerServerRpc, args);
}

void persomagemrespaaw::serverSpawn(net::ByteReader& args, net::ClientId sender) {
  const uint64_t playerId = args.varU();
  const int64_t motoID = args.varI();
  const int64_t spawner = args.varI();
  auto& statics = world().get<SpawnerStatics>();
  struct Refusals {
    World& w;
    int& count;
    void error(const std::string& line) {
      if (count >= kRefusalLogLimit) return;
      w.log().error(++count == kRefusalLogLimit ? line + " (further refusals are not logged)" : line);
    }
    void debug(const std::string& line) { w.log().debug(line); }
  } log{world(), statics.refusalsLogged};
  if (!args.ok() || !args.atEnd()) {
    log.error("SpawnPlayerServerRpc from client " + std::to_string(sender) + ": malformed arguments; nothing spawned");
    return;
  }
  if (playerId != sender) {
    log.error("SpawnPlayerServerRpc: client " + std::to_string(sender) + " asked for a bike for client " +
              std::to_string(playerId) + "; nothing spawned");
    return;
  }
  auto& list = spawners(world());
  if (motoID < 0 || motoID >= static_cast<int64_t>(prefabs.size()) || prefabs[motoID].empty()) {
    log.error("SpawnPlayerServerRpc: there is no bike " + std::to_string(motoID) + "; nothing spawned");
    return;
  }
  if (spawner < 0 || spawner >= static_cast<int64_t>(list.size()) || !list[spawner]) {
    log.error("SpawnPlayerServerRpc: there is no spawn point " + std::to_string(spawner) + "; nothing spawned");
    return;
  }
  // One bike a player: a second request while the first bike lives is refused.
  auto& nm = networkManager();
  for (net::NetworkObject* o : nm.spawnedObjects()) {
    if (o->ownerClientId() != playerId) continue;
    for (auto& p : prefabs)
      if (o->gameObject().templateName() == p.name) {
        log.error("SpawnPlayerServerRpc: client " + std::to_string(playerId) + " has a bike already; nothing spawned");
        return;
      }
  }
  // Two bikes made in one place would fling each other away: when another
  // bike stands on the chosen point, the nearest free one is used instead.
  int64_t chosen = spawner;
  auto occupied = [&](const Vector3& p) {
    for (net::NetworkObject* o : nm.spawnedObjects())
      if ((o->transform().position() - p).magnitude() < kClearance && o->getComponent<Rigidbody>()) return true;
    return false;
  };
  if (occupied(list[spawner]->transform().position())) {
    float best = kInfinity;
    for (size_t i = 0; i < list.size(); ++i) {
      if (!list[i] || occupied(list[i]->transform().position())) continue;
      float d = (list[i]->transform().position() - list[spawner]->transform().position()).magnitude();
      if (d < best) best = d, chosen = static_cast<int64_t>(i);
    }
    if (chosen != spawner)
      log.debug("Spawn point " + std::to_string(spawner) + " is taken; client " + std::to_string(playerId) +
                "'s bike starts at " + std::to_string(chosen));
  }
  Transform& at = list[chosen]->transform();
  GameObject* bike = world().instantiate(prefabs[motoID], at.position(), at.rotation());
  if (!bike) return;
  auto* no = bike->getComponent<net::NetworkObject>();
  if (!no) {
    log.error("The bike template '" + prefabs[motoID].name + "' has no NetworkObject");
    world().destroy(bike);
    return;
  }
  no->spawnAsPlayerObject(playerId);
}

}  // namespace moto::game
