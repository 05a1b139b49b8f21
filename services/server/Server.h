#pragma once
// The services' HTTP server: anonymous sign-in, lobbies and relay allocations
// over HTTP (or HTTPS when given a certificate) and JSON, with /healthz and
// /metrics. The HTTP API is described in services/README.md.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "services/ads/AdServer.h"
#include "services/server/Store.h"

namespace moto::services {

// One coturn server: where players reach it over DTLS, and optionally the
// SHA-256 fingerprint of its certificate for players to pin.
struct RelayNode {
  std::string host;
  int port = 0;
  std::string fingerprint;
};

struct ServerConfig {
  std::string bindAddress = "127.0.0.1";
  int port = 0;  // 0: any free port
  std::string certFile, keyFile;  // both set: HTTPS
  std::string signingSecret;      // signs access and continuation tokens; shared by every instance
  std::string turnSecret;         // coturn's static-auth-secret
  std::vector<RelayNode> relays;
  int threads = 16;
  // Slow or many connections: each request must be in whole within the
  // deadline; connections beyond the caps are answered 503 and closed.
  int requestDeadlineMs = 10000;
  int maxConnections = 1024;
  int maxConnectionsPerAddress = 32;

  int accessTokenSeconds = 900;
  int turnCredentialSeconds = 12 * 3600;
  int lobbyHideSeconds = 30;     // a lobby without heartbeat for this long leaves the queries
  int lobbyDeleteSeconds = 300;  // and is deleted after this long
  int allocationIdleSeconds = 60;  // an allocation whose host stopped checking it ends
  int reapIntervalMs = 5000;
  // Each relay node is checked this often (a DTLS handshake and a STUN Binding
  // request); 0: never, every node counts as up.
  int relayCheckIntervalMs = 5000;
  int relayCheckTimeoutMs = 2000;

  // The WebSocket relay, for players without UDP (browsers): -1 none, 0 any
  // free port. wss with its own certificate and key, else with the services'
  // own when they serve HTTPS. Players are told `webSocketPublicUrl` (empty:
  // ws[s]://bindAddress:port/v1/relay); behind a proxy that ends TLS, that is
  // where a page finds it.
  int webSocketPort = -1;
  std::string webSocketCertFile, webSocketKeyFile;
  std::string webSocketPublicUrl;
  int webSocketRecheckMs = 5000;  // how soon a socket whose admission ended closes

  // Abuse limits.
  double playerRequestsPerSecond = 20, playerBurst = 60;
  double signInsPerSecond = 5, signInBurst = 20;  // per client address
  int maxLobbiesPerPlayer = 3;
  size_t maxBodyBytes = 16 * 1024;

  // The ad server under /ads/ (its own store and settings); null: no ads served.
  std::shared_ptr<AdServer> ads;
  double adRequestsPerSecond = 10, adBurst = 30;  // per client address

  // Milliseconds since the epoch; tests move it by hand.
  std::function<int64_t()> clock;
};

class ServicesServer {
 public:
  ServicesServer(ServerConfig config, std::unique_ptr<Store> store);
  ~ServicesServer();
  ServicesServer(const ServicesServer&) = delete;
  ServicesServer& operator=(const ServicesServer&) = delete;

  // Binds and serves on a thread of its own. False with `error` when it cannot bind.
  bool start(std::string& error);
  void stop();
  int port() const;
  std::string url() const;
  // Where players reach the WebSocket relay; empty when there is none.
  std::string webSocketUrl() const;
  Store& store();

  // Deletes what has expired now (also done on a timer).
  void reapNow();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The signing secret: MOTO_SERVICES_SECRET when set, else the file at `path`,
// made with mode 0600 and 32 random bytes when absent. Throws with a message
// that never holds the secret.
std::string loadOrCreateSecret(const std::string& path, const char* envVar);

}  // namespace moto::services
