#include "net/NetComponents.h"

#include "engine/scene/ComponentRegistry.h"
#include "engine/scene/World.h"
#include "net/NetworkManager.h"
#include "net/NetworkObject.h"
#include "net/Transport.h"

namespace moto::net {

void NetworkManagerObject::reflect(Fields& f) {
  f("networkPrefabs", networkPrefabs);
  f("playerPrefab", playerPrefab);
  f("tickRate", tickRate);
  f("maxPlayers", maxPlayers);
}

void NetworkManagerObject::awake() {
  auto& nm = world().get<NetworkManager>();
  for (auto& t : networkPrefabs)
    if (!t.empty()) nm.addNetworkPrefab(t.name);
  if (!playerPrefab.empty()) {
    nm.addNetworkPrefab(playerPrefab.name);
    nm.playerPrefab = playerPrefab.name;
  }
  nm.setTickRate(tickRate);
  nm.maxPlayers = maxPlayers > 0 ? maxPlayers : 1;
}

void NetworkManagerObject::onDestroy() {
  auto& nm = world().get<NetworkManager>();
  nm.shutdown();
  nm.playerPrefab.clear();
}

void NetworkTransport::reflect(Fields& f) {
  f("address", address);
  f("port", port);
  f("listenAddress", listenAddress);
}

void NetworkTransport::awake() {
  auto& nm = world().get<NetworkManager>();
  // A test may have put a transport of its own in place.
  if (!nm.transport()) nm.setTransport(makeEnetTransport());
  apply();
}

void NetworkTransport::SetConnectionData(const std::string& a, int p, const std::string& listen) {
  address = a;
  port = p;
  listenAddress = listen;
  relay_ = false;
  apply();
}

bool NetworkTransport::SetRelayServerData(const RelayServerData&) {
  world().log().error("Online play is not available in this build: there is no relay transport yet");
  return false;
}

void NetworkTransport::apply() {
  auto& nm = world().get<NetworkManager>();
  if (port < 0 || port > 65535) {
    world().log().error(describe() + ": port " + std::to_string(port) + " is out of range; using 7777");
    port = 7777;
  }
  nm.connection.address = address;
  nm.connection.port = static_cast<uint16_t>(port);
  nm.connection.listenAddress = listenAddress;
}

void registerNetComponents(ComponentRegistry& r) {
  r.add<NetworkObject>("NetworkObject");
  r.add<NetworkManagerObject>("NetworkManager");
  r.add<NetworkTransport>("NetworkTransport");
}

}  // namespace moto::net
