// The shared store: PostgreSQL through libpqxx, a small pool of connections so
// several worker threads query at once. Several services processes may use one
// database; every write that must not race is one statement or one transaction.
#include <pqxx/pqxx>

#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "services/server/Store.h"
#include "services/server/StoreSql.h"

namespace moto::services {
namespace {

// Each public method reaches the database through with(), which lends its lambda one pooled
// connection. A lambda that writes must call commit(): a pqxx::work destroyed without it rolls
// back, and the early returns below rely on that.
class PostgresStore final : public Store {
 public:
  PostgresStore(const std::string& url, int connections) : url_(url) {
    // The pool holds at least one connection even when zero or less is asked for, because with()
    // would otherwise wait forever.
    for (int i = 0; i < (connections > 0 ? connections : 1); ++i) free_.push_back(std::make_unique<pqxx::connection>(url));
    with([](pqxx::connection& c) {
      // The advisory lock belongs to this transaction, so commit or rollback frees it and no
      // unlock call is needed.
      pqxx::work w(c);
      // Two processes may start together; the advisory lock keeps the schema step one at a time.
      w.exec("SELECT pg_advisory_xact_lock(7101)");
      // IF NOT EXISTS leaves a table that is already there as it is, so a column added to this
      // text does not reach an existing database. Deleting a lobby takes its members along through
      // ON DELETE CASCADE, which deleteLobby() and reap() count on.
      w.exec(
          "CREATE TABLE IF NOT EXISTS players(id TEXT PRIMARY KEY, session_hash TEXT UNIQUE NOT NULL,"
          " session_epoch BIGINT NOT NULL, created_ms BIGINT NOT NULL);"
          "CREATE TABLE IF NOT EXISTS lobbies(id TEXT PRIMARY KEY, host_id TEXT NOT NULL, name TEXT NOT NULL,"
          " max_players INTEGER NOT NULL, player_count INTEGER NOT NULL, is_private INTEGER NOT NULL,"
          " data TEXT NOT NULL, created_ms BIGINT NOT NULL, updated_ms BIGINT NOT NULL,"
          " heartbeat_ms BIGINT NOT NULL);"
          "CREATE INDEX IF NOT EXISTS lobbies_created ON lobbies(created_ms, id);"
          "CREATE INDEX IF NOT EXISTS lobbies_host ON lobbies(host_id);"
          "CREATE TABLE IF NOT EXISTS members(lobby_id TEXT NOT NULL REFERENCES lobbies(id) ON DELETE CASCADE,"
          " player_id TEXT NOT NULL, joined_ms BIGINT NOT NULL, seq INTEGER NOT NULL,"
          " PRIMARY KEY(lobby_id, player_id));"
          "CREATE INDEX IF NOT EXISTS members_player ON members(player_id);"
          "CREATE TABLE IF NOT EXISTS allocations(id TEXT PRIMARY KEY, join_code TEXT UNIQUE NOT NULL,"
          " owner_id TEXT NOT NULL, owner_epoch BIGINT NOT NULL, node INTEGER NOT NULL,"
          " max_connections INTEGER NOT NULL, created_ms BIGINT NOT NULL, seen_ms BIGINT NOT NULL,"
          " relayed_host TEXT NOT NULL DEFAULT '', relayed_port INTEGER NOT NULL DEFAULT 0);"
          "CREATE INDEX IF NOT EXISTS allocations_owner ON allocations(owner_id);");
      w.commit();
      return 0;
    });
  }

  // Catching std::exception also covers a reconnect that fails inside with(), so a database that
  // is down gives false and not an exception. The call waits like any other while the whole pool
  // is lent out.
  bool healthy() override {
    try {
      return with([](pqxx::connection& c) {
        pqxx::nontransaction n(c);
        return n.exec("SELECT 1").size() == 1;
      });
    } catch (const std::exception&) {
      return false;
    }
  }

  // A new player starts at epoch 1. A duplicate id or session hash breaks a key of the table and
  // throws.
  PlayerRow createPlayer(const std::string& id, const std::string& sessionHash, int64_t nowMs) override {
    return with([&](pqxx::connection& c) {
      pqxx::work w(c);
      w.exec_params("INSERT INTO players(id, session_hash, session_epoch, created_ms) VALUES($1, $2, 1, $3)", id,
                    sessionHash, nowMs);
      w.commit();
      return PlayerRow{id, 1};
    });
  }

  // Raising the epoch ends the player's earlier allocations: one stored with owner_epoch 1 no
  // longer matches once this returns 2. The increment and the read are one statement, so two
  // sign-ins at once get different epochs. An unknown hash updates no row and gives nullopt.
  std::optional<PlayerRow> signInAgain(const std::string& sessionHash) override {
    return with([&](pqxx::connection& c) -> std::optional<PlayerRow> {
      pqxx::work w(c);
      auto r = w.exec_params(
          "UPDATE players SET session_epoch = session_epoch + 1 WHERE session_hash = $1 RETURNING id, session_epoch",
          sessionHash);
      w.commit();
      if (r.empty()) return std::nullopt;
      return PlayerRow{r[0][0].as<std::string>(), r[0][1].as<int64_t>()};
    });
  }

  // Unlike signInAgain(), this leaves the epoch alone, so allocations stay live.
  std::optional<PlayerRow> playerBySession(const std::string& sessionHash) override {
    return one("SELECT id, session_epoch FROM players WHERE session_hash = $1", sessionHash);
  }
  std::optional<PlayerRow> player(const std::string& id) override {
    return one("SELECT id, session_epoch FROM players WHERE id = $1", id);
  }

  // The lobby and its host's membership are written together, so player_count starts at 1 with
  // exactly one member row. Both later timestamps start at the creation time, and the host gets
  // seq 0, ahead of each joiner.
  void insertLobby(const LobbyRow& l) override {
    with([&](pqxx::connection& c) {
      pqxx::work w(c);
      w.exec_params(
          "INSERT INTO lobbies(id, host_id, name, max_players, player_count, is_private, data, created_ms, "
          "updated_ms, heartbeat_ms) VALUES($1, $2, $3, $4, 1, $5, $6, $7, $7, $7)",
          l.id, l.hostId, l.name, l.maxPlayers, l.isPrivate ? 1 : 0, l.data, l.createdMs);
      w.exec_params("INSERT INTO members(lobby_id, player_id, joined_ms, seq) VALUES($1, $2, $3, 0)", l.id,
                    l.hostId, l.createdMs);
      w.commit();
      return 0;
    });
  }

  std::optional<LobbyRow> lobby(const std::string& id) override {
    return with([&](pqxx::connection& c) -> std::optional<LobbyRow> {
      pqxx::work w(c);
      auto r = w.exec_params(std::string(kLobbyColumns) + " FROM lobbies WHERE id = $1", id);
      if (r.empty()) return std::nullopt;
      LobbyRow l = readLobby(r[0]);
      l.members = members(w, id);
      return l;
    });
  }

  // The WHERE clause refuses a maximum below the number of players present: with 5 in the lobby
  // and a new maximum of 4 no row matches. False therefore means either an unknown id or too many
  // players. The count, the host and the heartbeat are not written, so a stale LobbyRow cannot
  // overwrite them.
  bool updateLobby(const LobbyRow& l) override {
    return count(
               "UPDATE lobbies SET name = $2, max_players = $3, is_private = $4, data = $5, updated_ms = $6 "
               "WHERE id = $1 AND player_count <= $3",
               l.id, l.name, l.maxPlayers, l.isPrivate ? 1 : 0, l.data, l.updatedMs) > 0;
  }

  bool heartbeat(const std::string& id, int64_t nowMs) override {
    return count("UPDATE lobbies SET heartbeat_ms = $2 WHERE id = $1", id, nowMs) > 0;
  }
  bool deleteLobby(const std::string& id) override { return count("DELETE FROM lobbies WHERE id = $1", id) > 0; }

  // The checks and both writes run while this transaction holds the lobby's row, so two players
  // cannot both take the last slot. Membership is tested before fullness, so a member who joins a
  // full lobby again gets AlreadyMember and not Full. The early returns skip commit(), and the
  // rollback releases the lock.
  JoinOutcome join(const std::string& lobbyId, const std::string& playerId, int64_t nowMs) override {
    return with([&](pqxx::connection& c) {
      pqxx::work w(c);
      // The row lock orders concurrent joins of one lobby, across processes too.
      auto l = w.exec_params("SELECT player_count, max_players FROM lobbies WHERE id = $1 FOR UPDATE", lobbyId);
      if (l.empty()) return JoinOutcome::Unknown;
      if (!w.exec_params("SELECT 1 FROM members WHERE lobby_id = $1 AND player_id = $2", lobbyId, playerId).empty())
        return JoinOutcome::AlreadyMember;
      if (l[0][0].as<int>() >= l[0][1].as<int>()) return JoinOutcome::Full;
      // player_count repeats the number of member rows, so it must change in the same transaction
      // as the insert.
      w.exec_params("UPDATE lobbies SET player_count = player_count + 1, updated_ms = $2 WHERE id = $1", lobbyId,
                    nowMs);
      // The new seq is one above the highest in use: with the host at 0 the first joiner gets 1,
      // and the next gets 2. Member lists are sorted by it, so they keep join order even when two
      // joins share a millisecond.
      w.exec_params(
          "INSERT INTO members(lobby_id, player_id, joined_ms, seq) VALUES($1, $2, $3, "
          "(SELECT COALESCE(MAX(seq), 0) + 1 FROM members WHERE lobby_id = $1))",
          lobbyId, playerId, nowMs);
      w.commit();
      return JoinOutcome::Joined;
    });
  }

  bool removeMember(const std::string& lobbyId, const std::string& playerId) override {
    return with([&](pqxx::connection& c) {
      pqxx::work w(c);
      auto r = w.exec_params("DELETE FROM members WHERE lobby_id = $1 AND player_id = $2", lobbyId, playerId);
      // The count goes down only when a row was really deleted, so removing the same player twice
      // lowers it once.
      if (r.affected_rows() == 0) return false;
      w.exec_params("UPDATE lobbies SET player_count = player_count - 1 WHERE id = $1", lobbyId);
      w.commit();
      return true;
    });
  }

  std::vector<std::string> lobbiesOf(const std::string& playerId) override {
    return with([&](pqxx::connection& c) {
      pqxx::work w(c);
      std::vector<std::string> out;
      for (const auto& row :
           w.exec_params("SELECT lobby_id FROM members WHERE player_id = $1 ORDER BY joined_ms, lobby_id", playerId))
        out.push_back(row[0].as<std::string>());
      return out;
    });
  }

  // Only lobbies with a heartbeat at or after liveSinceMs count, so a host is not held back by
  // rooms that went silent.
  int hostedLobbies(const std::string& playerId, int64_t liveSinceMs) override {
    return static_cast<int>(scalar("SELECT COUNT(*) FROM lobbies WHERE host_id = $1 AND heartbeat_ms >= $2",
                                   playerId, liveSinceMs));
  }

  std::vector<LobbyRow> query(const LobbyQuery& q) override {
    // The builder gets PostgreSQL's $n placeholders and a subquery that joins the member ids with
    // commas, which saves a query per lobby. The rows must hold readLobby()'s ten columns first
    // and this list as column 10.
    auto built = buildLobbyQuery(q, [](int n) { return "$" + std::to_string(n); },
                                 "(SELECT string_agg(player_id, ',' ORDER BY seq) FROM members "
                                 "WHERE lobby_id = lobbies.id)");
    std::vector<std::string> params;
    int n = 0;
    // Builds the parameters in placeholder order, slipping the cursor's text id in among the
    // integers. With three integers and cursorIdIndex 2 the list is int, id, int, int. The id is
    // added just before the integer whose turn it is, so at least one integer must follow it, and
    // hasCursorId requires q.after to be set.
    for (int64_t v : built.ints) {
      ++n;
      if (built.hasCursorId && n == built.cursorIdIndex) {
        params.push_back(q.after->id);
        ++n;
      }
      params.push_back(std::to_string(v));
    }
    return with([&](pqxx::connection& c) {
      // A read alone needs no transaction: one round trip.
      pqxx::nontransaction w(c);
      // Everything goes out as text and PostgreSQL converts it to the type each placeholder needs.
      auto r = w.exec_params(built.sql, pqxx::prepare::make_dynamic_params(params));
      std::vector<LobbyRow> out;
      for (const auto& row : r) {
        out.push_back(readLobby(row));
        // string_agg gives NULL when there are no member rows, and the list then stays empty.
        if (!row[10].is_null()) out.back().members = splitMembers(row[10].as<std::string>());
      }
      return out;
    });
  }

  int64_t countLobbies(int64_t liveSinceMs) override {
    return scalar("SELECT COUNT(*) FROM lobbies WHERE heartbeat_ms >= $1", liveSinceMs);
  }

  // A clash on the id or the join code inserts nothing and returns false, so the caller can try
  // another code without handling an exception. seen_ms starts at the creation time, and the
  // relayed address keeps its empty default.
  bool insertAllocation(const AllocationRow& a) override {
    return count(
               "INSERT INTO allocations(id, join_code, owner_id, owner_epoch, node, max_connections, created_ms, "
               "seen_ms) VALUES($1, $2, $3, $4, $5, $6, $7, $7) ON CONFLICT DO NOTHING",
               a.id, a.joinCode, a.ownerId, a.ownerEpoch, a.node, a.maxConnections, a.createdMs) > 0;
  }

  std::optional<AllocationRow> allocation(const std::string& id) override {
    return allocationWhere("id = $1", id);
  }
  std::optional<AllocationRow> allocationByCode(const std::string& code) override {
    return allocationWhere("join_code = $1", code);
  }
  bool touchAllocation(const std::string& id, int64_t nowMs) override {
    return count("UPDATE allocations SET seen_ms = $2 WHERE id = $1", id, nowMs) > 0;
  }
  bool setRelayedAddress(const std::string& id, const std::string& host, int port) override {
    return count("UPDATE allocations SET relayed_host = $2, relayed_port = $3 WHERE id = $1", id, host, port) > 0;
  }
  bool deleteAllocation(const std::string& id) override {
    return count("DELETE FROM allocations WHERE id = $1", id) > 0;
  }

  // A node without allocations has no entry in the map, so callers must read a missing node as
  // zero.
  std::map<int, int64_t> nodeLoads() override {
    return with([&](pqxx::connection& c) {
      pqxx::work w(c);
      std::map<int, int64_t> out;
      for (const auto& row : w.exec("SELECT node, COUNT(*) FROM allocations GROUP BY node"))
        out[row[0].as<int>()] = row[1].as<int64_t>();
      return out;
    });
  }
  int64_t countAllocations() override { return scalar("SELECT COUNT(*) FROM allocations"); }

  // Deletes what has been silent for too long, with a separate limit for lobbies and allocations.
  // An allocation also goes when its owner has signed in again and the epochs differ. If the owner
  // is not in players the subquery gives NULL, which does not count as different, so such a row
  // goes by age alone.
  void reap(int64_t lobbyBeforeMs, int64_t allocationBeforeMs) override {
    with([&](pqxx::connection& c) {
      pqxx::work w(c);
      w.exec_params("DELETE FROM lobbies WHERE heartbeat_ms < $1", lobbyBeforeMs);
      w.exec_params(
          "DELETE FROM allocations a WHERE a.seen_ms < $1 OR a.owner_epoch <> "
          "(SELECT session_epoch FROM players p WHERE p.id = a.owner_id)",
          allocationBeforeMs);
      w.commit();
      return 0;
    });
  }

 private:
  static constexpr const char* kLobbyColumns =
      "SELECT id, host_id, name, max_players, player_count, is_private, data, created_ms, updated_ms, heartbeat_ms";

  // Borrows a connection; a broken one is replaced once before the failure is passed on.
  template <class Fn>
  auto with(Fn fn) -> decltype(fn(std::declval<pqxx::connection&>())) {
    std::unique_ptr<pqxx::connection> c;
    {
      std::unique_lock lock(m_);
      // Blocks without a time limit until another thread returns a connection. The mutex covers
      // only the list, and the query runs without it.
      cv_.wait(lock, [&] { return !free_.empty(); });
      c = std::move(free_.back());
      free_.pop_back();
    }
    // Returns the connection on every way out, exceptions included. It is declared after c, so it
    // is destroyed first, while c still exists.
    struct Back {
      PostgresStore& s;
      std::unique_ptr<pqxx::connection>& c;
      ~Back() {
        std::lock_guard lock(s.m_);
        if (c) s.free_.push_back(std::move(c));
        s.cv_.notify_one();
      }
    } back{*this, c};
    try {
      return fn(*c);
    } catch (const pqxx::broken_connection&) {
      // If reconnecting throws, c still holds the broken connection and goes back to the pool. The
      // pool keeps its size, and a later borrower tries the reconnect again.
      c = std::make_unique<pqxx::connection>(url_);
      return fn(*c);
    }
  }

  // Runs one writing statement, commits it and returns the number of rows it touched, which
  // callers turn into found or not found. The arguments are passed on without forwarding, so they
  // are still whole if with() runs the lambda again.
  template <class... Args>
  int64_t count(const std::string& sql, Args&&... args) {
    return with([&](pqxx::connection& c) {
      pqxx::work w(c);
      auto r = w.exec_params(sql, args...);
      w.commit();
      return static_cast<int64_t>(r.affected_rows());
    });
  }

  // Reads the first column of the first row without checking, so the SQL must always give a row,
  // as COUNT(*) does.
  template <class... Args>
  int64_t scalar(const std::string& sql, Args&&... args) {
    return with([&](pqxx::connection& c) {
      pqxx::work w(c);
      return w.exec_params(sql, args...)[0][0].template as<int64_t>();
    });
  }

  // The SQL must select the id first and the epoch second, and take one parameter.
  std::optional<PlayerRow> one(const std::string& sql, const std::string& key) {
    return with([&](pqxx::connection& c) -> std::optional<PlayerRow> {
      pqxx::work w(c);
      auto r = w.exec_params(sql, key);
      if (r.empty()) return std::nullopt;
      return PlayerRow{r[0][0].as<std::string>(), r[0][1].as<int64_t>()};
    });
  }

  // The condition is pasted into the SQL, so it must be fixed text from this class; the value
  // looked up travels apart from it as $1.
  std::optional<AllocationRow> allocationWhere(const char* where, const std::string& key) {
    return with([&](pqxx::connection& c) -> std::optional<AllocationRow> {
      pqxx::work w(c);
      auto r = w.exec_params(
          std::string("SELECT id, join_code, owner_id, owner_epoch, node, max_connections, created_ms, seen_ms, "
                      "relayed_host, relayed_port FROM allocations WHERE ") + where,
          key);
      if (r.empty()) return std::nullopt;
      const auto& row = r[0];
      AllocationRow a;
      a.id = row[0].as<std::string>();
      a.joinCode = row[1].as<std::string>();
      a.ownerId = row[2].as<std::string>();
      a.ownerEpoch = row[3].as<int64_t>();
      a.node = row[4].as<int>();
      a.maxConnections = row[5].as<int>();
      a.createdMs = row[6].as<int64_t>();
      a.seenMs = row[7].as<int64_t>();
      a.relayedHost = row[8].as<std::string>();
      a.relayedPort = row[9].as<int>();
      return a;
    });
  }

  // Reads by position, so its order must match kLobbyColumns. The members are not filled in here:
  // lobby() and query() each add them in their own way.
  static LobbyRow readLobby(const pqxx::row& r) {
    LobbyRow l;
    l.id = r[0].as<std::string>();
    l.hostId = r[1].as<std::string>();
    l.name = r[2].as<std::string>();
    l.maxPlayers = r[3].as<int>();
    l.playerCount = r[4].as<int>();
    l.isPrivate = r[5].as<int>() != 0;
    l.data = r[6].as<std::string>();
    l.createdMs = r[7].as<int64_t>();
    l.updatedMs = r[8].as<int64_t>();
    l.heartbeatMs = r[9].as<int64_t>();
    return l;
  }

  static std::vector<std::string> members(pqxx::work& w, const std::string& id) {
    std::vector<std::string> out;
    for (const auto& row : w.exec_params("SELECT player_id FROM members WHERE lobby_id = $1 ORDER BY seq", id))
      out.push_back(row[0].as<std::string>());
    return out;
  }

  // Kept so that with() can open a replacement connection later.
  std::string url_;
  std::mutex m_;
  std::condition_variable cv_;
  // The idle connections, guarded by m_. Taking and returning both happen at the back, so the one
  // used last is lent first.
  std::vector<std::unique_ptr<pqxx::connection>> free_;
};

}  // namespace

std::unique_ptr<Store> openPostgresStore(const std::string& url, int connections) {
  return std::make_unique<PostgresStore>(url, connections);
}

}  // namespace moto::services
