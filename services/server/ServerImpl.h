#pragma once
// Inside the services' server, shared by Server.cpp (the HTTP server, the
// route wrapper, tokens) and the route files, one per service: AuthRoutes,
// LobbyRoutes, RelayRoutes, AdsRoutes, HealthRoutes. Not for use outside
// services/server.
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "services/server/ConnectionGate.h"
#include "services/server/RelayChecker.h"
#include "services/server/RequestMetrics.h"
#include "services/server/Server.h"
#include "services/server/TokenBuckets.h"
#include "services/server/WebSocketRelay.h"

namespace moto::services {

using nlohmann::json;

// A refusal with an HTTP status, a stable code for programs and a message for people.
struct ApiError {
  int status;
  std::string code;
  std::string message;
};

[[noreturn]] void fail(int status, std::string code, std::string message);
std::string errorBody(const std::string& code, const std::string& message);

// The signed-in player a request is made for.
struct Caller {
  std::string playerId;
  int64_t epoch = 0;
};

// The body's JSON object ({} when empty); refuses what is not one.
json parseBody(const httplib::Request& req);
std::string needString(const json& j, const char* key);
int64_t needInt(const json& j, const char* key);
bool optBool(const json& j, const char* key, bool def);

// A random version-4 identifier.
std::string newUuid();

struct ServicesServer::Impl {
  ServerConfig cfg;
  std::unique_ptr<Store> store;
  std::unique_ptr<httplib::Server> http;
  std::unique_ptr<ConnectionGate> gate;
  std::unique_ptr<RelayChecker> relayChecker;  // null: relays are not checked
  std::unique_ptr<WebSocketRelay> webSocketRelay;  // null: none
  std::string webSocketUrl;                        // where players are told it is

  bool relayUp(int node) const { return !relayChecker || relayChecker->up(size_t(node)); }
  std::thread thread;
  std::thread reaper;
  std::mutex reapMutex;
  std::condition_variable reapCv;
  bool stopping = false;
  int boundPort = 0;
  TokenBuckets buckets;
  RequestMetrics metrics;
  std::atomic<size_t> nextNode{0};

  int64_t now() const;

  // --- tokens (Server.cpp) ---
  std::string sign(const std::string& domain, const std::string& payload) const;
  std::optional<std::string> verify(const std::string& domain, const std::string& token) const;

  // --- routes ---
  using Handler = std::function<json(const httplib::Request&, httplib::Response&, const Caller*)>;
  // Registers a JSON route: its time and status go to the metrics under `name`;
  // with `auth`, the handler gets the signed-in caller or the request is refused.
  void route(const char* method, const std::string& pattern, const std::string& name, bool auth, Handler h);
  // Every route, in the order they are matched.
  void routes();
  void healthRoutes();  // /healthz and /metrics (HealthRoutes.cpp)
  void adsRoutes();     // /ads/ when the ad server is carried (AdsRoutes.cpp)
  void authRoutes();    // sign-in and refresh (AuthRoutes.cpp)
  void lobbyRoutes();   // lobbies and their queries (LobbyRoutes.cpp)
  void relayRoutes();   // relay allocations (RelayRoutes.cpp)
  static constexpr const char* kIdPattern = "([0-9a-f-]{1,64})";

  // --- auth (AuthRoutes.cpp) ---
  std::string accessToken(const PlayerRow& p, int64_t expMs) const;
  Caller authenticate(const httplib::Request& req);
  Caller authenticateToken(const std::string& token);  // the same, for a token given otherwise

  // --- lobbies (LobbyRoutes.cpp) ---
  json lobbyJson(const LobbyRow& l, const std::string& viewer) const;
  std::optional<LobbyRow> liveLobby(const std::string& id);
  LobbyRow hostOnly(const std::string& lobbyId, const Caller& c);
  json query(const httplib::Request& req, const Caller& c);

  // --- relays (RelayRoutes.cpp) ---
  const RelayNode& node(int i) const;
  json relayJson(const RelayNode& n, const std::string& playerId) const;
  bool allocationLive(const AllocationRow& a);
  // True when `playerId` is in a live lobby that `hostId` hosts (the host is in its own).
  bool inLobbyOf(const std::string& playerId, const std::string& hostId);
  AllocationRow ownAllocation(const std::string& id, const Caller& c);

  // --- the WebSocket relay (WebSocketRoutes.cpp) ---
  // Starts it when configured; false with `error` when it cannot listen.
  bool startWebSocketRelay(std::string& error);
  WsAdmission admitWebSocket(const std::string& firstMessage);
  bool stillAdmitted(const WsAdmission& admission);

  void reapLoop();
  void reapNow();
};

}  // namespace moto::services
