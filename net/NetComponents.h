#pragma once
// The networked layer's scene components: the manager object ("NetworkManager":
// networked templates, player template, tick rate, room size; destroying it
// shuts the layer down) and the transport ("NetworkTransport": where to listen
// or connect).
#include <functional>
#include <memory>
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
  std::string host;  // the relay node's DTLS address
  int port = 0;
  // "dtls" (the TURN relay; a host also listens on the WebSocket relay when
  // `webSocketUrl` is set), or "ws" (the WebSocket relay only: a browser).
  std::string connectionType;
  std::string allocationId;
  std::string key;  // the TURN password
  std::string connectionData;
  std::string hostConnectionData;
  std::string username;     // the TURN user name
  std::string fingerprint;  // the node's pinned certificate ("sha-256 AB:..."), if any
  std::string caFile;       // else the authorities that vouch for it (empty: the system's)
  bool isHost = true;
  std::string peerHost;  // a client's way in: the host's relayed address
  int peerPort = 0;
  std::string webSocketUrl;  // the services' WebSocket relay
  std::string accessToken;   // what it admits a player by
  std::string joinCode;      // a client's room there
};

class NetworkTransport : public Component {
 public:
  std::string address = "127.0.0.1";
  int port = 7777;
  std::string listenAddress;
  void reflect(Fields& f) override;
  void awake() override;
  void SetConnectionData(const std::string& address, int port, const std::string& listenAddress = "");
  // The next start goes through the relay (connection type "dtls" or "ws");
  // false with an error line for another type or incomplete data.
  bool SetRelayServerData(const RelayServerData& data);
  bool hasRelay() const { return relay_; }
  // The host's relayed address once the relay carries traffic, and relay
  // failures; both on the main thread while the layer runs.
  std::function<void(const std::string& host, int port)> onRelayReady;
  std::function<void(const std::string& message)> onRelayFailed;

 private:
  void apply();
  bool relay_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

 public:
  ~NetworkTransport() override { *alive_ = false; }
};

void registerNetComponents(ComponentRegistry& registry);

}  // namespace moto::net
