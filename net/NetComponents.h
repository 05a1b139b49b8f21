#pragma once
// The networked layer's scene components: the manager object ("NetworkManager":
// networked templates, player template, tick rate, room size; destroying it
// shuts the layer down) and the transport ("NetworkTransport": where to listen
// or connect).
#include <string>
#include <vector>

#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"

namespace moto {
class ComponentRegistry;
}

namespace moto::net {

class NetworkManagerObject : public Component {
 public:
  std::vector<TemplateRef> networkPrefabs;
  TemplateRef playerPrefab;
  int tickRate = 30;
  int maxPlayers = 5;
  void reflect(Fields& f) override;
  void awake() override;
  void onDestroy() override;
};

// Relay server data: what a relay allocation gives to reach the host (next to
// the plain address and port).
struct RelayServerData {
  std::string host;
  int port = 0;
  std::string connectionType;  // "dtls"
  std::string allocationId;
  std::string key;
  std::string connectionData;
  std::string hostConnectionData;
};

class NetworkTransport : public Component {
 public:
  std::string address = "127.0.0.1";
  int port = 7777;
  std::string listenAddress;
  void reflect(Fields& f) override;
  void awake() override;
  void SetConnectionData(const std::string& address, int port, const std::string& listenAddress = "");
  // The relay path arrives with the online services; until then it refuses.
  bool SetRelayServerData(const RelayServerData& data);
  bool hasRelay() const { return relay_; }

 private:
  void apply();
  bool relay_ = false;
};

void registerNetComponents(ComponentRegistry& registry);

}  // namespace moto::net
