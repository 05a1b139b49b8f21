// The embedded store: one SQLite file in write-ahead-log mode, one connection
// shared by the worker threads under a mutex (a query takes tens of
// microseconds; the HTTP stack costs more than the wait).
#include <sqlite3.h>

#include <mutex>
#include <unordered_map>
#include <stdexcept>

#include "services/server/Store.h"
#include "services/server/StoreSql.h"

namespace moto::services {
namespace {

// Prepared statements are kept per SQL text: preparing costs more than running
// these small statements.
using StmtCache = std::unordered_map<std::string, sqlite3_stmt*>;
// Stmt looks here for reusable statements. It is null outside a CacheScope, and a Stmt made then
// prepares and finalizes a statement of its own. Being per thread, one worker setting it does not
// disturb another.
thread_local StmtCache* tCache = nullptr;

// Borrows or owns one prepared statement for the length of a scope. Two live Stmt objects with the
// same SQL under one CacheScope would share a single handle, bindings and cursor included, so
// finish with one before making another of the same text.
class Stmt {
 public:
  Stmt(sqlite3* db, const std::string& sql) : db_(db) {
    if (tCache) {
      auto it = tCache->find(sql);
      if (it != tCache->end()) {
        // The previous user's destructor already reset this handle and cleared its bindings, so it
        // is ready to bind from scratch.
        s_ = it->second;
        cached_ = true;
        return;
      }
    }
    if (sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &s_, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("store: ") + sqlite3_errmsg(db));
    // Queries vary with their filters: the cache stays bounded whatever clients ask.
    if (tCache && tCache->size() < 256) {
      (*tCache)[sql] = s_;
      // From here the cache owns the handle. Nothing is evicted: once 256 texts are held, a new
      // one still runs, but cached_ stays false and its statement is finalized after use.
      cached_ = true;
    }
  }
  ~Stmt() {
    if (cached_) {
      // Reset ends any read still in progress, for instance when a caller took one row and
      // stopped. It does not drop the bound values, hence the separate clear, which also lets go
      // of the copied strings.
      sqlite3_reset(s_);
      sqlite3_clear_bindings(s_);
    } else {
      sqlite3_finalize(s_);
    }
  }
  Stmt& bind(int i, int64_t v) {
    sqlite3_bind_int64(s_, i, v);
    return *this;
  }
  Stmt& bind(int i, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the caller's string may be gone
    // before the statement runs. Passing the length keeps any embedded zero bytes.
    sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  // True means a row is ready to read and false means the statement has finished. Any other result
  // throws, so callers never mistake an error for an empty result.
  bool step() {
    int rc = sqlite3_step(s_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw std::runtime_error(std::string("store: ") + sqlite3_errmsg(db_));
  }
  // Runs a statement that returns no rows; the count of changed rows.
  int run() {
    step();
    // The count belongs to the connection's latest INSERT, UPDATE or DELETE, so it is right only
    // while the store's lock keeps other threads from writing in between. Rows removed by a
    // foreign key cascade are not counted.
    return sqlite3_changes(db_);
  }
  int64_t i(int c) { return sqlite3_column_int64(s_, c); }
  std::string t(int c) {
    // The text is fetched before its length because the fetch may convert the value, and the
    // length must be that of the converted form. The pointer dies at the next step or reset, so
    // the bytes are copied out; NULL becomes an empty string.
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(s_, c));
    return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(s_, c))) : std::string();
  }
  bool null(int c) { return sqlite3_column_type(s_, c) == SQLITE_NULL; }

 private:
  sqlite3* db_;
  sqlite3_stmt* s_ = nullptr;
  bool cached_ = false;
};

// Points the statements made under the store's lock at its cache.
struct CacheScope {
  // Create it after taking the lock, since the cache map has no locking of its own. The previous
  // pointer is restored on exit, so nested scopes, even of different stores, unwind correctly.
  explicit CacheScope(StmtCache& c) : prev(tCache) { tCache = &c; }
  ~CacheScope() { tCache = prev; }
  StmtCache* prev;
};

class SqliteStore final : public Store {
 public:
  explicit SqliteStore(const std::string& path) {
    // A failed open usually still yields a handle, which carries the error message and has to be
    // closed. The message is therefore copied before the close; a null handle means SQLite could
    // not allocate one.
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
      std::string m = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      throw std::runtime_error("cannot open the store " + path + ": " + m);
    }
    sqlite3_busy_timeout(db_, 5000);
    exec("PRAGMA journal_mode=WAL");
    // With write-ahead logging this skips the sync on each commit: a power cut may lose the latest
    // commits but does not corrupt the file.
    exec("PRAGMA synchronous=NORMAL");
    // SQLite keeps this setting per connection and normally starts with it off. Without it the ON
    // DELETE CASCADE on members does nothing, and deleted lobbies would leave their member rows
    // behind.
    exec("PRAGMA foreign_keys=ON");
    exec(
        "CREATE TABLE IF NOT EXISTS players(id TEXT PRIMARY KEY, session_hash TEXT UNIQUE NOT NULL,"
        " session_epoch INTEGER NOT NULL, created_ms INTEGER NOT NULL);"
        "CREATE TABLE IF NOT EXISTS lobbies(id TEXT PRIMARY KEY, host_id TEXT NOT NULL, name TEXT NOT NULL,"
        " max_players INTEGER NOT NULL, player_count INTEGER NOT NULL, is_private INTEGER NOT NULL,"
        " data TEXT NOT NULL, created_ms INTEGER NOT NULL, updated_ms INTEGER NOT NULL,"
        " heartbeat_ms INTEGER NOT NULL);"
        "CREATE INDEX IF NOT EXISTS lobbies_created ON lobbies(created_ms, id);"
        "CREATE INDEX IF NOT EXISTS lobbies_host ON lobbies(host_id);"
        "CREATE TABLE IF NOT EXISTS members(lobby_id TEXT NOT NULL REFERENCES lobbies(id) ON DELETE CASCADE,"
        " player_id TEXT NOT NULL, joined_ms INTEGER NOT NULL, seq INTEGER NOT NULL,"
        " PRIMARY KEY(lobby_id, player_id));"
        "CREATE INDEX IF NOT EXISTS members_player ON members(player_id);"
        "CREATE TABLE IF NOT EXISTS allocations(id TEXT PRIMARY KEY, join_code TEXT UNIQUE NOT NULL,"
        " owner_id TEXT NOT NULL, owner_epoch INTEGER NOT NULL, node INTEGER NOT NULL,"
        " max_connections INTEGER NOT NULL, created_ms INTEGER NOT NULL, seen_ms INTEGER NOT NULL,"
        " relayed_host TEXT NOT NULL DEFAULT '', relayed_port INTEGER NOT NULL DEFAULT 0);"
        "CREATE INDEX IF NOT EXISTS allocations_owner ON allocations(owner_id);");
  }
  ~SqliteStore() override {
    // Statements go before the connection: sqlite3_close refuses to close while any are
    // unfinalized.
    for (auto& [sql, st] : cache_) sqlite3_finalize(st);
    sqlite3_close(db_);
  }

  bool healthy() override {
    std::lock_guard lock(m_);
    CacheScope scope(cache_);
    try {
      Stmt s(db_, "SELECT 1");
      return s.step();
    } catch (const std::exception&) {
      return false;
    }
  }

  PlayerRow createPlayer(const std::string& id, const std::string& sessionHash, int64_t nowMs) override {
    std::lock_guard lock(m_);
    CacheScope scope(cache_);
    // The epoch starts at 1 both in the SQL and in the returned row; keep the two equal. A
    // repeated id or session hash breaks a uniqueness constraint and throws.
    Stmt(db_, "INSERT INTO players(id, session_hash, session_epoch, created_ms) VALUES(?1, ?2, 1, ?3)")
        .bind(1, id).bind(2, sessionHash).bind(3, nowMs).run();
    return {id, 1};
  }

  std::optional<PlayerRow> signInAgain(const std::string& sessionHash) override {
    std::lock_guard lock(m_);
    CacheScope scope(cache_);
    // Raising the epoch makes the player's earlier allocations stale: reap deletes those whose
    // owner_epoch no longer matches. An unknown hash changes no row and gives nullopt.
    Stmt u(db_, "UPDATE players SET session_epoch = session_epoch + 1 WHERE session_hash = ?1");
    if (u.bind(1, sessionHash).run() == 0) return std::nullopt;
    return bySessionLocked(sessionHash);
  }

  std::optional<PlayerRow> playerBySession(const std::string& sessionHash) override {
    std::lock_guard lock(m_);
    CacheScope scope(cache_);
    return bySessionLocked(sessionHash);
  }

  std::optional<PlayerRow> player(const std::string& id) override {
    std::lock_guard lock(m_);
    CacheScope scope(cache_);
    Stmt s(db_, "SELECT id, session_epoch FROM players WHERE id = ?1");
    s.bind(1, id);
    if (!s.step()) return std::nullopt;
    return PlayerRow{s.t(0), s.i(1)};
  }

  void insertLobby(const LobbyRow& l) override {
    std::lock_guard lock(m_);
    CacheScope scope(cache_);
    // The lobby and its host's member row appear together or not at all. The literal player_count
    // of 1 matches that single member, and ?7 fills the created, updated and heartbeat times
    // alike; the row's own playerCount and members are not read.
    Tx tx(*this);
    Stmt(db_,
         "INSERT INTO lobbies(id, host_id, name, max_players, player_count, is_private, data, created_ms, "
         "updated_ms, heartbeat_ms) VALUES(?1, ?2, ?3, ?4, 1, ?5, ?6, ?7, ?7, ?7)")
        .bind(1, l.id).bind(2, l.hostId).bind(3, l.name).bind(4, l.maxPlayers).bind(5, l.isPrivate ? 1 : 0)
        .bind(6, l.data).bind(7, l.createdMs).run();
    Stmt(db_, "INSERT INTO members(lobby_id, player_id, joined_ms, seq) VALUES(?1, ?2, ?3, 0)")
        .bind(1, l.id).bind(2, l.hostId).bind(3, l.createdMs).run();
    tx.commit();
  }

  std::optional<LobbyRow> lobby(const std::string& id) override {
    std::lock_guard lock(m_);
    CacheScope scope(cache_);
    Stmt s(db_,
           "SELECT id, host_id, name, max_players, player_count, is_private, data, created_ms, updated_ms, "
           "heartbeat_ms FROM lobbies WHERE id = ?1");
    s.bind(1, id);
    if (!s.step()) return std::nullopt;
    LobbyRow row = readLobby(s);
    row.members = membersLocked(id);
    return row;
  }

  bool updateLobby(const LobbyRow& l) override {
    std::lock_guard lock(m_);
    CacheScope scope(cache_);
    // The player_count condition refuses a limit below the present membership: with 4 players, a
    // new maximum of 3 matches no row. False thus means either an unknown lobby or too small a
    // limit. The heartbeat and the count are left untouched.
    return Stmt(db_,
                "UPDATE lobbies SET name = ?2, max_players = ?3, is_private = ?4, data = ?5, updated_ms = ?6 "
                "WHERE id = ?1 AND player_count <= ?3")
               .bind(1, l.id).bind(2, l.name).bind(3, l.maxPlayers).bind(4, l.isPrivate ? 1 : 0).bind(5, l.data)
               .bind(6, l.updatedMs).run() > 0;
  }

  bool heartbeat(const std::string& id, int64_t nowMs) override {
    std::lock_guard lock(m_);
    CacheScope scope(cache_);
    return Stmt(db_, "UPDATE lobbies SET heartbeat_ms = ?2 WHERE id = ?1").bind(1, id).bind(2, nowMs).run() > 0;
  }

  bool deleteLobby(const std::string& id) override {
    std::lock_guard lock(m_);
    CacheScope scope(cache_);
    // The member rows go with the lobby through the foreign key cascade.
    return Stmt(db_, "DELETE FROM lobbies WHERE id = ?1").bind(1, id).run() > 0;
  }

  JoinOutcome join(const std::string& lobbyId, const std::string& playerId, int64_t nowMs) override {
    std::lock_guard lock(m_);
    CacheScope scope(cache_);
    // The checks and both writes form one transaction. Each early return below leaves without a
    // commit, so the Tx destructor rolls back.
    Tx tx(*this);
    {
      Stmt s(db_, "SELECT 1 FROM lobbies WHERE id = ?1");
      if (!s.bind(1, lobbyId).step()) return JoinOutcome::Unknown;
    }
    {
      // Membership is tested before capacity, so a player already inside a full lobby gets
      // AlreadyMember rather than Full.
      Stmt s(db_, "SELECT 1 FROM members WHERE lobby_id = ?1 AND player_id = ?2");
      if (s.bind(1, lobbyId).bind(2, playerId).step()) return JoinOutcome::AlreadyMember;
    }
    // The capacity test and the increment are one statement. At 3 of 4 it raises the count to 4;
    // at 4 of 4 it changes nothing, which at this point can only mean full, as the lobby was found
    // above.
    if (Stmt(db_, "UPDATE lobbies SET player_count = player_count + 1, updated_ms = ?2 "
                  "WHERE id = ?1 AND player_count < max_players")
            .bind(1, lobbyId).bind(2, nowMs).run() == 0)
      return JoinOutcome::Full;
    // seq records join order: the host has 0 and the next player gets 1. If 0, 1 and 2 are present
    // and 1 leaves, the next joiner gets 3, so later arrivals still sort last. COALESCE covers a
    // lobby with no members left, where MAX is NULL.
    Stmt(db_,
         "INSERT INTO members(lobby_id, player_id, joined_ms, seq) VALUES(?1, ?2, ?3, "
         "(SELECT COALESCE(MAX(seq), 0) + 1 FROM members WHERE lobby_id = ?1))")
        .bind(1, lobbyId).bind(2, playerId).bind(3, nowMs).run();
    tx.commit();
    return JoinOutcome::Joined;
  }

  bool removeMember(const std::string& lobbyId, const std::string& playerId) override {
    std::lock_guard lock(m_);
    CacheScope scope(cache_);
    Tx tx(*this);
    // The count drops only when a member row was really deleted, so a repeated leave cannot push
    // player_count out of step with members. The lobby and its host_id stay as they are, even when
    // the last member goes.
    if (Stmt(db_, "DELETE FROM members WHERE lobby_id = ?1 AND player_id = ?2").bind(1, lobbyId).bind(2, playerId)
            .run() == 0)
      return false;
    Stmt(db_, "UPDATE lobbies SET player_count = player_count - 1 WHERE id = ?1").bind(1, lobbyId).run();
    tx.commit();
    return true;
  }

  std::vector<std::string> lobbiesOf(const std::string& playerId) override {
    std::lock_guard lock(m_);
    CacheScope scope(cache_);
    Stmt s(db_, "SELECT lobby_id FROM members WHERE player_id = ?1 ORDER BY joined_ms, lobby_id");
    s.bind(1, playerId);
    std::vector<std::string> out;
    while (s.step()) out.push_back(s.t(0));
    return out;
  }

  int hostedLobbies(const std::string& playerId, int64_t liveSinceMs) override {
    std::lock_guard lock(m_);
    CacheScope scope(cache_);
    Stmt s(db_, "SELECT COUNT(*) FROM lobbies WHERE host_id = ?1 AND heartbeat_ms >= ?2");
    // COUNT(*) without GROUP BY yields exactly one row, even for no matches, so the result of step
    // needs no check.
    s.bind(1, playerId).bind(2, liveSinceMs).step();
    return static_cast<int>(s.i(0));
  }

  std::vector<LobbyRow> query(const LobbyQuery& q) override {
    // The builder numbers the placeholders, and the callback writes them in SQLite's ?N form. The
    // subquery joins the member ids with commas in seq order, for splitMembers to take apart
    // below.
    auto built = buildLobbyQuery(q, [](int n) { return "?" + std::to_string(n); },
                                 "(SELECT group_concat(player_id, ',') FROM (SELECT player_id FROM members "
                                 "WHERE lobby_id = lobbies.id ORDER BY seq))");
    std::lock_guard lock(m_);
    CacheScope scope(cache_);
    Stmt s(db_, built.sql);
    int n = 0;
    // Integers are bound in order, stepping around the one text placeholder, the cursor's lobby
    // id. With cursorIdIndex 3 and four integers, the first two go to 1 and 2, the id to 3, and
    // the rest to 4 and 5. The id is bound only on the way to a later integer, so it must not be
    // the last placeholder.
    for (size_t k = 0; k < built.ints.size(); ++k) {
      ++n;
      if (built.hasCursorId && n == built.cursorIdIndex) {
        s.bind(n, q.after->id);
        ++n;
      }
      s.bind(n, built.ints[k]);
    }
    std::vector<LobbyRow> out;
    while (s.step()) {
      out.push_back(readLobby(s));
      // Column 10 is the member list, right after the ten columns readLobby takes. A lobby without
      // members gives NULL, which t() turns into an empty string.
      out.back().members = splitMembers(s.t(10));
    }
    return out;
  }

  int64_t countLobbies(int64_t liveSinceMs) override {
    std::lock_guard lock(m_);
    CacheScope scope(cache_);
    Stmt s(db_, "SELECT COUNT(*) FROM lobbies WHERE heartbeat_ms >= ?1");
    s.bind(1, liveSinceMs).step();
    return s.i(0);
  }

  bool insertAllocation(const AllocationRow& a) override {
    std::lock_guard lock(m_);
    CacheScope scope(cache_);
    // OR IGNORE turns a clash on id or join_code into zero changed rows, so the caller sees false
    // instead of an exception.
    Stmt s(db_,
           "INSERT OR IGNORE INTO allocations(id, join_code, owner_id, owner_epoch, node, max_connections, "
           "created_ms, seen_ms) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7)");
    return s.bind(1, a.id).bind(2, a.joinCode).bind(3, a.ownerId).bind(4, a.ownerEpoch).bind(5, a.node)
               .bind(6, a.maxConnections).bind(7, a.createdMs).run() > 0;
  }

  std::optional<AllocationRow> allocation(const std::string& id) override {
    std::lock_guard lock(m_);
    CacheScope scope(cache_);
    return allocationLocked("id", id);
  }
  std::optional<AllocationRow> allocationByCode(const std::string& code) override {
    std::lock_guard lock(m_);
    CacheScope scope(cache_);
    return allocationLocked("join_code", code);
  }

  bool touchAllocation(const std::string& id, int64_t nowMs) override {
    std::lock_guard lock(m_);
    CacheScope scope(cache_);
    return Stmt(db_, "UPDATE allocations SET seen_ms = ?2 WHERE id = ?1").bind(1, id).bind(2, nowMs).run() > 0;
  }

  bool setRelayedAddress(const std::string& id, const std::string& host, int port) override {
    std::lock_guard lock(m_);
    CacheScope scope(cache_);
    return Stmt(db_, "UPDATE allocations SET relayed_host = ?2, relayed_port = ?3 WHERE id = ?1")
               .bind(1, id).bind(2, host).bind(3, port).run() > 0;
  }

  bool deleteAllocation(const std::string& id) override {
    std::lock_guard lock(m_);
    CacheScope scope(cache_);
    return Stmt(db_, "DELETE FROM allocations WHERE id = ?1").bind(1, id).run() > 0;
  }

  std::map<int, int64_t> nodeLoads() override {
    std::lock_guard lock(m_);
    CacheScope scope(cache_);
    // A node without allocations has no group and so is missing from the map; callers must read
    // absence as zero.
    Stmt s(db_, "SELECT node, COUNT(*) FROM allocations GROUP BY node");
    std::map<int, int64_t> out;
    while (s.step()) out[static_cast<int>(s.i(0))] = s.i(1);
    return out;
  }

  int64_t countAllocations() override {
    std::lock_guard lock(m_);
    CacheScope scope(cache_);
    Stmt s(db_, "SELECT COUNT(*) FROM allocations");
    s.step();
    return s.i(0);
  }

  void reap(int64_t lobbyBeforeMs, int64_t allocationBeforeMs) override {
    std::lock_guard lock(m_);
    CacheScope scope(cache_);
    Tx tx(*this);
    // The comparison is strict: with a cutoff of 700000, a heartbeat of 699999 is deleted and one
    // of 700000 stays. Members follow by cascade.
    Stmt(db_, "DELETE FROM lobbies WHERE heartbeat_ms < ?1").bind(1, lobbyBeforeMs).run();
    // An allocation ends when idle or when its owner has signed in again since: one made at epoch
    // 1 goes once the player is at 2. If the owner has no player row, the subquery is NULL and the
    // comparison is not true, so only idleness ends it.
    Stmt(db_,
         "DELETE FROM allocations WHERE seen_ms < ?1 OR owner_epoch <> "
         "(SELECT session_epoch FROM players WHERE players.id = allocations.owner_id)")
        .bind(1, allocationBeforeMs).run();
    tx.commit();
  }

 private:
  struct Tx {
    // IMMEDIATE takes the write lock at the start, so what join reads cannot be changed by another
    // connection before it writes. SQLite does not nest BEGIN, so a method holding a Tx must not
    // call another that opens one.
    explicit Tx(SqliteStore& s) : s_(s) { s_.exec("BEGIN IMMEDIATE"); }
    void commit() {
      s_.exec("COMMIT");
      // Set only after COMMIT succeeds; if that throws, the destructor still rolls back.
      done_ = true;
    }
    ~Tx() {
      // Calls SQLite directly and ignores the result, because exec can throw and this may run
      // while another exception is unwinding.
      if (!done_) sqlite3_exec(s_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    SqliteStore& s_;
    bool done_ = false;
  };

  void exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
      std::string m = err ? err : "error";
      // SQLite allocated this message, so it is copied first and then released with sqlite3_free.
      sqlite3_free(err);
      throw std::runtime_error("store: " + m);
    }
  }

  // The Locked suffix marks helpers that expect the caller to hold m_ and an active CacheScope.
  std::optional<PlayerRow> bySessionLocked(const std::string& hash) {
    Stmt s(db_, "SELECT id, session_epoch FROM players WHERE session_hash = ?1");
    s.bind(1, hash);
    if (!s.step()) return std::nullopt;
    return PlayerRow{s.t(0), s.i(1)};
  }

  // Reads by position, so each SELECT passed here must list its first ten columns in this order.
  // Members are not filled in; lobby and query add them.
  static LobbyRow readLobby(Stmt& s) {
    LobbyRow l;
    l.id = s.t(0);
    l.hostId = s.t(1);
    l.name = s.t(2);
    l.maxPlayers = static_cast<int>(s.i(3));
    l.playerCount = static_cast<int>(s.i(4));
    l.isPrivate = s.i(5) != 0;
    l.data = s.t(6);
    l.createdMs = s.i(7);
    l.updatedMs = s.i(8);
    l.heartbeatMs = s.i(9);
    return l;
  }

  std::vector<std::string> membersLocked(const std::string& lobbyId) {
    Stmt s(db_, "SELECT player_id FROM members WHERE lobby_id = ?1 ORDER BY seq");
    s.bind(1, lobbyId);
    std::vector<std::string> out;
    while (s.step()) out.push_back(s.t(0));
    return out;
  }

  std::optional<AllocationRow> allocationLocked(const std::string& column, const std::string& key) {
    // `column` is one of two literals written above, never client text.
    Stmt s(db_,
           "SELECT id, join_code, owner_id, owner_epoch, node, max_connections, created_ms, seen_ms, relayed_host, "
           "relayed_port FROM allocations WHERE " + column + " = ?1");
    s.bind(1, key);
    if (!s.step()) return std::nullopt;
    AllocationRow a;
    a.id = s.t(0);
    a.joinCode = s.t(1);
    a.ownerId = s.t(2);
    a.ownerEpoch = s.i(3);
    a.node = static_cast<int>(s.i(4));
    a.maxConnections = static_cast<int>(s.i(5));
    a.createdMs = s.i(6);
    a.seenMs = s.i(7);
    a.relayedHost = s.t(8);
    a.relayedPort = static_cast<int>(s.i(9));
    return a;
  }

  // Guards the connection, the cache and the cached statements' state. Hold it from the first bind
  // until the last column is read, as another thread may reuse the same statement.
  std::recursive_mutex m_;
  sqlite3* db_ = nullptr;
  StmtCache cache_;
};

}  // namespace

// Throws std::runtime_error when the file cannot be opened or its tables cannot be set up, so a
// returned store is ready for use.
std::unique_ptr<Store> openSqliteStore(const std::string& path) { return std::make_unique<SqliteStore>(path); }

}  // namespace moto::services
