#pragma once
// Where the services keep their state. One interface, two stores: embedded
// SQLite (one process) and PostgreSQL (several processes sharing one database).
// Every method is safe to call from the server's worker threads at once.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace moto::services {

struct PlayerRow {
  std::string id;
  int64_t sessionEpoch = 0;  // bumped by every fresh sign-in; ends the earlier session's allocations
};

struct LobbyRow {
  std::string id;
  std::string hostId;
  std::string name;
  int maxPlayers = 0;
  int playerCount = 0;
  bool isPrivate = false;
  std::string data;  // JSON object: key -> {value, visibility}
  int64_t createdMs = 0;
  int64_t updatedMs = 0;
  int64_t heartbeatMs = 0;
  std::vector<std::string> members;  // in joining order; the host first
};

// Filter fields and operators are closed sets, so no client text ever becomes SQL.
enum class LobbyField { AvailableSlots, MaxPlayers };
enum class CompareOp { Eq, Ne, Lt, Le, Gt, Ge };

struct LobbyFilter {
  LobbyField field = LobbyField::AvailableSlots;
  CompareOp op = CompareOp::Gt;
  int64_t value = 0;
};

struct LobbyCursor {
  int64_t createdMs = 0;
  std::string id;
};

struct LobbyQuery {
  std::vector<LobbyFilter> filters;
  bool ascending = true;  // by creation time, then id
  std::optional<LobbyCursor> after;
  int64_t visibleSinceMs = 0;  // lobbies whose last heartbeat is older are hidden
  int limit = 10;
  int skip = 0;
};

enum class JoinOutcome { Joined, AlreadyMember, Full, Unknown };

struct AllocationRow {
  std::string id;
  std::string joinCode;
  std::string ownerId;
  int64_t ownerEpoch = 0;
  int node = 0;
  int maxConnections = 0;
  int64_t createdMs = 0;
  int64_t seenMs = 0;
  std::string relayedHost;  // empty until the host reports its relayed address
  int relayedPort = 0;
};

class Store {
 public:
  virtual ~Store() = default;
  virtual bool healthy() = 0;

  // --- players ---
  // A fresh sign-in: a new player, or the owner of `sessionHash` with its epoch bumped.
  virtual PlayerRow createPlayer(const std::string& id, const std::string& sessionHash, int64_t nowMs) = 0;
  virtual std::optional<PlayerRow> signInAgain(const std::string& sessionHash) = 0;
  virtual std::optional<PlayerRow> playerBySession(const std::string& sessionHash) = 0;
  virtual std::optional<PlayerRow> player(const std::string& id) = 0;

  // --- lobbies ---
  virtual void insertLobby(const LobbyRow& lobby) = 0;  // the host becomes its first member
  virtual std::optional<LobbyRow> lobby(const std::string& id) = 0;
  // Name, maximum players, private flag and data; false when the lobby is gone
  // or the new maximum is below the players already in.
  virtual bool updateLobby(const LobbyRow& lobby) = 0;
  virtual bool heartbeat(const std::string& id, int64_t nowMs) = 0;
  virtual bool deleteLobby(const std::string& id) = 0;
  virtual JoinOutcome join(const std::string& lobbyId, const std::string& playerId, int64_t nowMs) = 0;
  virtual bool removeMember(const std::string& lobbyId, const std::string& playerId) = 0;
  virtual std::vector<std::string> lobbiesOf(const std::string& playerId) = 0;
  virtual int hostedLobbies(const std::string& playerId, int64_t liveSinceMs) = 0;
  virtual std::vector<LobbyRow> query(const LobbyQuery& query) = 0;
  virtual int64_t countLobbies(int64_t liveSinceMs) = 0;

  // --- relay allocations ---
  // False when the join code is taken by a live allocation (the caller draws another).
  virtual bool insertAllocation(const AllocationRow& allocation) = 0;
  virtual std::optional<AllocationRow> allocation(const std::string& id) = 0;
  virtual std::optional<AllocationRow> allocationByCode(const std::string& joinCode) = 0;
  virtual bool touchAllocation(const std::string& id, int64_t nowMs) = 0;
  virtual bool setRelayedAddress(const std::string& id, const std::string& host, int port) = 0;
  virtual bool deleteAllocation(const std::string& id) = 0;
  // Live allocations per relay node index.
  virtual std::map<int, int64_t> nodeLoads() = 0;
  virtual int64_t countAllocations() = 0;

  // Deletes lobbies without a heartbeat since `lobbyBeforeMs`, allocations not seen
  // since `allocationBeforeMs` and allocations of an ended session.
  virtual void reap(int64_t lobbyBeforeMs, int64_t allocationBeforeMs) = 0;
};

std::unique_ptr<Store> openSqliteStore(const std::string& path);
// `url`: a libpq connection string or postgresql:// URL. `connections`: pool size.
std::unique_ptr<Store> openPostgresStore(const std::string& url, int connections);

}  // namespace moto::services
