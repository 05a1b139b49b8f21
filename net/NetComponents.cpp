/*
 * Carries the fields of two scene components into the world's NetworkManager and builds the
 * transport it will run on. Each component does this in awake(), and the values take effect at the
 * next start, because a session works on its own copy of the settings. Connection data selects a
 * direct transport, while relay data selects a DTLS relay, a WebSocket relay or, for a host, both
 * together. Relay callbacks can fire after the component is gone, so they share a flag with it
 * that its destructor turns false.
 */
#include "net/NetComponents.h"

#include "engine/scene/ComponentRegistry.h"
#include "engine/scene/World.h"
#include "net/NetworkManager.h"
#include "net/NetworkObject.h"
#include "net/RelayTransport.h"
#include "net/Transport.h"
#include "net/WebSocketTransport.h"

namespace moto::net {

void NetworkManagerObject::reflect(Fields& f) {
  f("networkPrefabs", networkPrefabs);
  f("playerPrefab", playerPrefab);
  f("tickRate", tickRate);
  f("maxPlayers", maxPlayers);
}

// The player template is registered like the others, so it need not be listed in networkPrefabs as
// well; a name that appears in both is accepted without an error.
void NetworkManagerObject::awake() {
  auto& nm = world().get<NetworkManager>();
  for (auto& t : networkPrefabs)
    if (!t.empty()) nm.addNetworkPrefab(t.name);
  if (!playerPrefab.empty()) {
    nm.addNetworkPrefab(playerPrefab.name);
    nm.settings().playerPrefab = playerPrefab.name;
  }
  nm.setTickRate(tickRate);
  nm.settings().maxPlayers = maxPlayers > 0 ? maxPlayers : 1;
}

// Ends the session before clearing the player template. Templates registered in awake() stay
// registered.
void NetworkManagerObject::onDestroy() {
  auto& nm = world().get<NetworkManager>();
  nm.shutdown();
  nm.settings().playerPrefab.clear();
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
  // Only a relay is replaced here; a direct transport already in place, such as a test's own, is
  // kept.
  if (relay_) world().get<NetworkManager>().setTransport(makeEnetTransport());
  relay_ = false;
  apply();
}

bool NetworkTransport::SetRelayServerData(const RelayServerData& d) {
  if (d.connectionType != "dtls" && d.connectionType != "ws") {
    world().log().error("Relay connection type '" + d.connectionType + "' is not offered; use \"dtls\" or \"ws\"");
    return false;
  }
  // With "dtls" and a URL, a host gets both relays but a client only DTLS; with "ws", either side
  // needs the URL.
  const bool dtls = d.connectionType == "dtls", webSocket = !d.webSocketUrl.empty() && (d.isHost || !dtls);
  // The ports are cut to 16 bits further down, where 65536 would turn into 0, so the range is
  // checked first.
  if (dtls && (d.host.empty() || d.port <= 0 || d.port > 65535 || d.username.empty() ||
               (!d.isHost && (d.peerHost.empty() || d.peerPort <= 0 || d.peerPort > 65535)))) {
    world().log().error("The relay server data is incomplete");
    return false;
  }
  // A host is known by its allocation id and a client by its join code, so only the one that
  // applies must be present.
  if ((!dtls && d.webSocketUrl.empty()) ||
      (webSocket && (d.accessToken.empty() || (d.isHost ? d.allocationId.empty() : d.joinCode.empty())))) {
    world().log().error("The WebSocket relay data is incomplete");
    return false;
  }
  std::weak_ptr<bool> alive = alive_;
  // Taken now because the callbacks may log after the component, and with it world(), is gone.
  Log* log = &world().log();
  std::unique_ptr<Transport> ws;
  if (webSocket) {
    WebSocketSettings w;
    w.url = d.webSocketUrl;
    w.accessToken = d.accessToken;
    w.allocationId = d.isHost ? d.allocationId : "";
    w.joinCode = d.isHost ? "" : d.joinCode;
    w.caFile = d.caFile;
    w.onReady = [log] { log->debug("WebSocket relay ready"); };
    w.onFailed = [this, alive, log, dtls](const std::string& message) {
      auto a = alive.lock();
      log->error("WebSocket relay failed: " + message);
      // Beside the DTLS relay, the room goes on for the players who came that way.
      if (!a || !*a || dtls) return;
      if (onRelayFailed) onRelayFailed(message);
    };
    ws = makeWebSocketTransport(std::move(w));
  }
  if (!dtls) {
    world().get<NetworkManager>().setTransport(std::move(ws));
    relay_ = true;
    return true;
  }
  RelaySettings s;
  s.serverHost = d.host;
  s.serverPort = uint16_t(d.port);
  s.username = d.username;
  s.password = d.key;
  s.fingerprint = d.fingerprint;
  s.caFile = d.caFile;
  s.peerHost = d.peerHost;
  s.peerPort = uint16_t(d.peerPort);
  // The transport may outlive this component; the callbacks check that it is still there.
  s.onRelayReady = [this, alive, log](const std::string& host, uint16_t p) {
    auto a = alive.lock();
    if (!a || !*a) return;
    log->debug("Relay ready: relayed address " + host + ":" + std::to_string(p));
    if (onRelayReady) onRelayReady(host, p);
  };
  s.onRelayFailed = [this, alive, log](const std::string& message) {
    auto a = alive.lock();
    log->error("Relay failed: " + message);
    if (!a || !*a) return;
    if (onRelayFailed) onRelayFailed(message);
  };
  if (ws) {
    // A host on both relays: desktop players come over DTLS, browser players over WebSocket.
    std::vector<std::unique_ptr<Transport>> both;
    both.push_back(makeRelayTransport(std::move(s)));
    both.push_back(std::move(ws));
    world().get<NetworkManager>().setTransport(makeMultiTransport(std::move(both)));
  } else {
    world().get<NetworkManager>().setTransport(makeRelayTransport(std::move(s)));
  }
  relay_ = true;
  return true;
}

// A bad port is corrected in the field too: 70000 becomes 7777, where the bare cast would give
// 4464.
void NetworkTransport::apply() {
  auto& nm = world().get<NetworkManager>();
  if (port < 0 || port > 65535) {
    world().log().error(describe() + ": port " + std::to_string(port) + " is out of range; using 7777");
    port = 7777;
  }
  ConnectionData& c = nm.settings().connection;
  c.address = address;
  c.port = static_cast<uint16_t>(port);
  c.listenAddress = listenAddress;
}

void registerNetComponents(ComponentRegistry& r) {
  r.addSystem<NetworkManager>();
  r.add<NetworkObject>("NetworkObject");
  r.add<NetworkManagerObject>("NetworkManager");
  r.add<NetworkTransport>("NetworkTransport");
}

}  // namespace moto::net
