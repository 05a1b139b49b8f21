#pragma once
// The game's client of the online services: anonymous sign-in, lobbies and
// relay allocations. Every call runs on a worker thread and completes on the
// main thread through `post` (World::post in the game), so a routine awaits it
// like any other Async. Every call has a time-out and fails with a
// ServiceError whose kind says which service failed ("auth", "lobby", "relay").
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Routine.h"

namespace moto::services {

// A failed call. kind(): "auth", "lobby" or "relay"; code(): the HTTP status
// (0 when the services could not be reached); errorCode(): the services' own
// code ("lobby_full", "timeout", "unreachable", "not_configured", ...).
class ServiceError : public AsyncError {
 public:
  ServiceError(std::string kind, int status, std::string errorCode, const std::string& message)
      : AsyncError(std::move(kind), status, message), errorCode_(std::move(errorCode)) {}
  const std::string& errorCode() const { return errorCode_; }

 private:
  std::string errorCode_;
};
class AuthError : public ServiceError {
  using ServiceError::ServiceError;
};
class LobbyServiceError : public ServiceError {
  using ServiceError::ServiceError;
};
class RelayServiceError : public ServiceError {
  using ServiceError::ServiceError;
};

enum class DataVisibility { Public, Member };

struct DataObject {
  std::string value;
  DataVisibility visibility = DataVisibility::Public;
};

struct LobbyPlayer {
  std::string id;
};

struct Lobby {
  std::string id;
  std::string name;
  std::string hostId;
  int maxPlayers = 0;
  int availableSlots = 0;
  bool isPrivate = false;
  std::vector<LobbyPlayer> players;
  std::map<std::string, DataObject> data;  // member-only entries only for members
  int64_t created = 0;                     // milliseconds since the epoch
};

struct QueryFilter {
  enum class Field { AvailableSlots, MaxPlayers };
  enum class Op { EQ, NE, LT, LE, GT, GE };
  Field field = Field::AvailableSlots;
  std::string value;
  Op op = Op::GT;
};

struct QueryOrder {
  bool asc = true;  // by creation time
};

struct QueryLobbiesOptions {
  int count = 10;
  int skip = 0;
  bool sampleResults = false;
  std::vector<QueryFilter> filters;
  std::vector<QueryOrder> order;
  std::string continuationToken;  // empty: the first page
};

struct QueryResponse {
  std::vector<Lobby> results;
  std::string continuationToken;  // empty when there is no further page
};

struct CreateLobbyOptions {
  bool isPrivate = false;
  std::vector<std::pair<std::string, DataObject>> data;  // in the order given
};

struct UpdateLobbyOptions {
  std::optional<std::string> name;
  std::optional<int> maxPlayers;
  std::optional<bool> isPrivate;
  std::vector<std::pair<std::string, std::optional<DataObject>>> data;  // nullopt removes the entry
};

struct RelayNodeInfo {
  std::string host;
  int port = 0;
  std::string fingerprint;  // "sha-256 AB:CD:..." of the node's certificate, when the operator pins it
};

// coturn REST-API credentials: valid until `expires` (seconds since the epoch).
struct RelayCredentials {
  std::string username;
  std::string password;
  int64_t expires = 0;
};

struct Allocation {
  std::string allocationId;
  std::string joinCode;
  int maxConnections = 0;
  RelayNodeInfo relay;
  RelayCredentials credentials;
  std::string webSocketUrl;  // the services' WebSocket relay, when they have one
};

struct JoinAllocation {
  std::string allocationId;
  RelayNodeInfo relay;
  RelayCredentials credentials;  // the joiner's own
  std::string hostRelayedHost;   // the host's relayed address on the same node; empty: not on the DTLS relay
  int hostRelayedPort = 0;
  std::string webSocketUrl;      // set when the host is on the WebSocket relay
};

struct ServicesClientOptions {
  int timeoutMs = 10000;
  std::string caFile;  // for https:// services with a private CA
  int workers = 2;
};

class ServicesClient {
 public:
  using Post = std::function<void(std::function<void()>)>;
  // An empty `baseUrl` makes every call fail with "not_configured"; one that
  // urlProblem() refuses makes every call fail with "bad_url".
  ServicesClient(std::string baseUrl, Post post, ServicesClientOptions options = {});
  ~ServicesClient();
  ServicesClient(const ServicesClient&) = delete;
  ServicesClient& operator=(const ServicesClient&) = delete;

  // Why `url` cannot be the services' address ("" when it can): http:// or
  // https://, a host, an optional port and nothing after but one '/'.
  static std::string urlProblem(const std::string& url);

  bool configured() const;
  // Calls made and not yet completed (queued or under way).
  int pendingCalls() const;
  const std::string& baseUrl() const;

  // --- sign-in ---
  bool isSignedIn() const;
  std::string playerId() const;
  // The token that signs the same player in again (kept in the profile).
  std::string sessionToken() const;
  // The current access token: what the WebSocket relay asks for first.
  std::string accessToken() const;
  void setSessionToken(const std::string& token);
  // Signs in with the session token when one is set (the same player), else as a new player.
  Async<void> signInAnonymously();

  // --- lobbies ---
  Async<Lobby> createLobby(const std::string& name, int maxPlayers, const CreateLobbyOptions& options);
  Async<QueryResponse> queryLobbies(const QueryLobbiesOptions& options);
  Async<Lobby> getLobby(const std::string& lobbyId);
  Async<Lobby> joinLobbyById(const std::string& lobbyId);
  Async<void> sendHeartbeatPing(const std::string& lobbyId);
  Async<void> deleteLobby(const std::string& lobbyId);
  Async<Lobby> updateLobby(const std::string& lobbyId, const UpdateLobbyOptions& options);
  Async<void> removePlayer(const std::string& lobbyId, const std::string& playerId);
  Async<std::vector<std::string>> getJoinedLobbies();

  // --- relay allocations ---
  Async<Allocation> createAllocation(int maxConnections);
  Async<std::string> getJoinCode(const std::string& allocationId);
  // Retries while the host is not on its relay yet, within the time-out.
  Async<JoinAllocation> joinAllocation(const std::string& joinCode);
  // The host tells where its relayed address is, for joiners.
  Async<void> reportRelayedAddress(const std::string& allocationId, const std::string& host, int port);
  Async<void> deleteAllocation(const std::string& allocationId);

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace moto::services
