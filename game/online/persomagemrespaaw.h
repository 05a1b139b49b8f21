#pragma once
// The player spawner, each player's own networked object. On its owner it
// asks the server once to make the bike chosen under "IdBike" at a random
// spawn point (an object tagged "Spawner") and to spawn it as that player's.
// The server checks the request against its sender before it makes anything.
#include <cstdint>
#include <vector>

#include "engine/scene/Fields.h"
#include "net/NetworkBehaviour.h"

namespace moto::game {

class persomagemrespaaw : public net::NetworkBehaviour {
 public:
  static constexpr uint32_t kSpawnPlayerServerRpc = 883646280;
  std::vector<TemplateRef> prefabs;

  // Every object tagged "Spawner", shared by all spawners of the World and
  // refilled whenever one starts.
  static std::vector<Ref<GameObject>>& spawners(World& world);

  void reflect(Fields& f) override;
  void awake() override;
  void start() override;

  void SpawnPlayerServerRpc(uint64_t playerId, int32_t motoID, int32_t spawner);

 private:
  void serverSpawn(net::ByteReader& args, net::ClientId sender);
};

}  // namespace moto::game
