#include "engine/platform/Preferences.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <thread>

#include "engine/core/AssetName.h"
#include "engine/scene/World.h"

namespace moto {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

namespace {

// Kinds as stored in the table's "kind" column.
enum Kind { kInt = 0, kFloat = 1, kText = 2 };

// Writes during play wait this long for another program's write to finish:
// long enough for a game writing a key, short enough not to stall a frame.
constexpr milliseconds kWriteTimeout{100};
// A store that stayed busy is tried again this often (without waiting).
constexpr std::chrono::seconds kRetryEvery{1};
// Rows the store can't use are each named, up to this many.
constexpr int kSkippedRowsNamed = 5;

struct Statement {
  sqlite3_stmt* s = nullptr;
  int rc = SQLITE_OK;
  Statement(sqlite3* db, const char* sql) { rc = sqlite3_prepare_v2(db, sql, -1, &s, nullptr); }
  ~Statement() { sqlite3_finalize(s); }
  explicit operator bool() const { return s != nullptr; }
};

std::string stamp() {
  std::time_t t = std::time(nullptr);
  char buf[32];
  std::tm tm{};
  localtime_r(&t, &tm);
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

bool isDamage(int rc) {
  rc &= 0xff;
  return rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB;
}

// Everything but damage and a read-only file is taken as passing: another
// program holding the store, a full disk, an I/O hiccup while several games
// start at once. The store is tried again later and never moved for it.
bool isPassing(int rc) {
  rc &= 0xff;
  return rc == SQLITE_BUSY || rc == SQLITE_LOCKED || rc == SQLITE_IOERR || rc == SQLITE_FULL ||
         rc == SQLITE_CANTOPEN || rc == SQLITE_PROTOCOL || rc == SQLITE_NOMEM || rc == SQLITE_INTERRUPT;
}

// A file: URI for `path` (SQLite reads ?, # and % in a URI's path specially).
std::string fileUri(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string uri = "file:";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += hex[c >> 4];
      uri += hex[c & 15];
    }
  }
  return uri;
}

}  // namespace

Preferences::Preferences(World& world) : world_(world) {
  hook_ = world_.addPhaseHook(Phase::SavePreferences, "Preferences", [this] {
    if (unsavedChanges() == 0) return;
    auto now = std::chrono::steady_clock::now();
    if (now < nextRetry_) return;
    nextRetry_ = now + kRetryEvery;
    flush(milliseconds(0));
  });
}

Preferences::~Preferences() {
  world_.removePhaseHook(hook_);
  if (unsavedChanges() > 0 && !flush(busyTimeout_))
    world_.log().error("Preferences file '" + printable(path_) + "' stayed busy: " + std::to_string(unsavedChanges()) +
                       " changes couldn't be saved");
  close();
}

std::string Preferences::defaultProfileDir() {
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return (fs::path(x) / "motogame").string();
  const char* home = std::getenv("HOME");
  return (fs::path(home && *home ? home : ".") / ".local" / "share" / "motogame").string();
}

void Preferences::close() {
  if (db_) sqlite3_close(db_);
  db_ = nullptr;
}

Preferences::Opened Preferences::readRows(std::string& problem, std::map<std::string, Value>& loaded) {
  auto fail = [&](int rc) {
    problem = sqlite3_errmsg(db_);
    return isDamage(rc) ? Opened::Damaged : isPassing(rc) ? Opened::Busy : Opened::Unusable;
  };
  {
    Statement check(db_, "PRAGMA quick_check;");
    if (!check) return fail(check.rc);
    int rc = sqlite3_step(check.s);
    if (rc != SQLITE_ROW) return fail(rc);
    const unsigned char* verdict = sqlite3_column_text(check.s, 0);
    if (!verdict || std::string(reinterpret_cast<const char*>(verdict)) != "ok") {
      problem = "integrity check failed";
      return Opened::Damaged;
    }
  }
  {
    Statement exists(db_, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'prefs';");
    if (!exists) return fail(exists.rc);
    int rc = sqlite3_step(exists.s);
    if (rc == SQLITE_DONE) return Opened::Ok;  // a new store
    if (rc != SQLITE_ROW) return fail(rc);
  }
  Statement read(db_, "SELECT key, kind, value FROM prefs;");
  if (!read) {
    problem = std::string("its table can't be read: ") + sqlite3_errmsg(db_);
    return isPassing(read.rc) ? Opened::Busy : isDamage(read.rc) ? Opened::Damaged : Opened::Unusable;
  }
  int skipped = 0;
  auto skip = [&](const std::string& why) {
    if (++skipped <= kSkippedRowsNamed)
      world_.log().error("Preferences file '" + printable(path_) + "': skipped a row it can't use (" + why + ")");
  };
  int rc;
  while ((rc = sqlite3_step(read.s)) == SQLITE_ROW) {
    if (sqlite3_column_type(read.s, 0) != SQLITE_TEXT) {
      skip(sqlite3_column_type(read.s, 0) == SQLITE_NULL ? "no key" : "a key that isn't text");
      continue;
    }
    const unsigned char* k = sqlite3_column_text(read.s, 0);
    std::string key(reinterpret_cast<const char*>(k), static_cast<size_t>(sqlite3_column_bytes(read.s, 0)));
    const int valueType = sqlite3_column_type(read.s, 2);
    if (sqlite3_column_type(read.s, 1) != SQLITE_INTEGER) {
      skip("key '" + printable(key, 60) + "' has no kind");
      continue;
    }
    switch (sqlite3_column_int64(read.s, 1)) {
      case kInt:
        if (valueType != SQLITE_INTEGER) {
          skip("key '" + printable(key, 60) + "' should hold a whole number");
          continue;
        }
        loaded[key] = static_cast<int64_t>(sqlite3_column_int64(read.s, 2));
        break;
      case kFloat:
        if (valueType != SQLITE_FLOAT && valueType != SQLITE_INTEGER) {
          skip("key '" + printable(key, 60) + "' should hold a number");
          continue;
        }
        loaded[key] = sqlite3_column_double(read.s, 2);
        break;
      case kText: {
        if (valueType == SQLITE_BLOB) {
          skip("key '" + printable(key, 60) + "' should hold a text");
          continue;
        }
        const unsigned char* t = sqlite3_column_text(read.s, 2);
        loaded[key] = t ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(read.s, 2)))
                        : std::string();
        break;
      }
      default: skip("key '" + printable(key, 60) + "' has an unknown kind"); continue;
    }
  }
  if (skipped > kSkippedRowsNamed)
    world_.log().error("Preferences file '" + printable(path_) + "': skipped " +
                       std::to_string(skipped - kSkippedRowsNamed) + " more rows it can't use");
  if (rc != SQLITE_DONE) return fail(rc);
  return Opened::Ok;
}

Preferences::Opened Preferences::openReadOnly(std::string& problem, std::map<std::string, Value>& loaded) {
  close();
  // A WAL store in a folder we can't write to has no shared-memory file to
  // make; read it as immutable then (nothing else can be writing it there).
  for (const std::string& name : {path_, fileUri(path_) + "?immutable=1"}) {
    if (sqlite3_open_v2(name.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK) {
      close();
      continue;
    }
    std::map<std::string, Value> rows;
    std::string why;
    Opened r = readRows(why, rows);
    close();
    if (r == Opened::Ok) {
      loaded.swap(rows);
      return Opened::ReadOnly;
    }
    if (r == Opened::Damaged) {
      problem = why;
      return Opened::Damaged;
    }
  }
  problem = "it can't be read";
  return Opened::ReadOnly;
}

Preferences::Opened Preferences::openFile(std::string& problem, std::map<std::string, Value>& loaded,
                                          milliseconds timeout) {
  close();
  loaded.clear();
  std::error_code ec;
  const bool existed = fs::exists(path_, ec);
  const bool writable = !existed || ::access(path_.c_str(), W_OK) == 0;
  if (!writable) return openReadOnly(problem, loaded);
  int rc = sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    problem = db_ ? sqlite3_errmsg(db_) : "can't open";
    close();
    // A file that exists but can't be opened now is not damage.
    return existed ? Opened::Busy : Opened::Unusable;
  }
  if (sqlite3_db_readonly(db_, "main") == 1) return openReadOnly(problem, loaded);
  sqlite3_busy_timeout(db_, static_cast<int>(timeout.count()));
  struct stat st {};
  if (::stat(path_.c_str(), &st) == 0) {
    fileDev_ = st.st_dev;
    fileIno_ = st.st_ino;
  }
  // What the file holds first: a store another program is writing can still
  // be read, so the game runs with its values while it waits to write.
  Opened r = readRows(problem, loaded);
  noRoom_ = false;
  if (r != Opened::Ok) {
    const int why = sqlite3_extended_errcode(db_) & 0xff;
    close();
    // A WAL read needs its shared-memory file; on a full disk there is no room
    // for it though the store is intact. Its values are read then as for a
    // read-only folder, and writing is tried again later as for a busy store.
    if (r == Opened::Busy && why != SQLITE_BUSY && why != SQLITE_LOCKED) {
      std::string roProblem;
      std::map<std::string, Value> rows;
      if (openReadOnly(roProblem, rows) == Opened::ReadOnly && roProblem.empty()) {
        loaded.swap(rows);
        noRoom_ = true;
      }
    }
    return r;
  }
  // WAL with full sync: a committed write survives the process being killed
  // and the machine losing power.
  for (const char* sql : {"PRAGMA journal_mode=WAL;", "PRAGMA synchronous=FULL;",
                          "CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT NULL, value);"}) {
    char* err = nullptr;
    // Switching to WAL can be refused as busy without SQLite's own waiting
    // (several games making the same fresh store): wait here instead.
    const auto giveUp = std::chrono::steady_clock::now() + timeout;
    while ((rc = sqlite3_exec(db_, sql, nullptr, nullptr, &err)) != SQLITE_OK &&
           ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED) && std::chrono::steady_clock::now() < giveUp) {
      sqlite3_free(err);
      err = nullptr;
      std::this_thread::sleep_for(milliseconds(5));
    }
    if (rc != SQLITE_OK) {
      problem = err ? err : sqlite3_errstr(rc);
      sqlite3_free(err);
      close();
      if ((rc & 0xff) == SQLITE_READONLY) return openReadOnly(problem, loaded);
      return isDamage(rc) ? Opened::Damaged : isPassing(rc) ? Opened::Busy : Opened::Unusable;
    }
  }
  return Opened::Ok;
}

bool Preferences::setAside(const std::string& problem) {
  // Only the file that failed the check: another game may have set it aside
  // already and started a fresh store under the same name.
  struct stat st {};
  if (::stat(path_.c_str(), &st) != 0 || st.st_dev != fileDev_ || st.st_ino != fileIno_) return true;
  const std::string base = path_ + ".damaged-" + stamp();
  std::string aside;
  for (int n = 0; n < 1000; ++n) {
    aside = n == 0 ? base : base + "-" + std::to_string(n);
    // link() never replaces what is there, so two copies never share a name.
    if (::link(path_.c_str(), aside.c_str()) == 0) break;
    if (errno != EEXIST) {
      world_.log().error("Preferences file '" + printable(path_) + "' is damaged (" + problem +
                         ") and couldn't be moved aside: " + std::strerror(errno) + "; they will last this run only");
      return false;
    }
    aside.clear();
  }
  if (aside.empty() || ::unlink(path_.c_str()) != 0) {
    world_.log().error("Preferences file '" + printable(path_) + "' is damaged (" + problem +
                       ") and couldn't be moved aside; they will last this run only");
    return false;
  }
  // Its write-ahead log belongs to it; the shared-memory index is only a cache.
  std::error_code ec;
  if (fs::exists(path_ + "-wal", ec)) fs::rename(path_ + "-wal", aside + "-wal", ec);
  fs::remove(path_ + "-shm", ec);
  world_.log().error("Preferences file '" + printable(path_) + "' is damaged (" + problem + "); moved it to '" +
                     printable(aside) + "' and started with fresh preferences");
  return true;
}

bool Preferences::open(const std::string& dir) {
  close();
  readOnly_ = busy_ = busyReported_ = waitReported_ = false;
  dir_ = dir;
  // Room for the longest name made in it ("preferences.db.damaged-<time>-<n>-wal").
  std::string p = pathProblem(dir);
  if (p.empty() && dir.size() > kMaxPathBytes - 64) p = "is too long for the files kept in it";
  if (!p.empty()) {
    world_.log().error("Preferences can't be stored in '" + printable(dir) + "' (the path " + p +
                       "); they will last this run only");
    path_.clear();
    return false;
  }
  std::error_code ec;
  fs::create_directories(dir, ec);
  path_ = (fs::path(dir) / "preferences.db").string();
  std::string problem;
  std::map<std::string, Value> loaded;
  Opened r = openFile(problem, loaded, busyTimeout_);
  if (r == Opened::Damaged) {
    if (!setAside(problem)) {
      path_.clear();
      return false;
    }
    r = openFile(problem, loaded, busyTimeout_);
  }
  // Values set before opening are kept, unless the file has its own.
  for (auto& [k, v] : values_)
    if (!loaded.count(k)) {
      loaded[k] = v;
      pending_.insert(k);
    }
  values_.swap(loaded);
  switch (r) {
    case Opened::Ok: flush(busyTimeout_); return true;
    case Opened::ReadOnly:
      readOnly_ = true;
      pending_.clear();
      world_.log().error("Preferences file '" + printable(path_) + "' is read-only" +
                         (problem.empty() ? "" : " (" + problem + ")") + "; changes will last this run only");
      return false;
    case Opened::Busy:
      busy_ = busyReported_ = true;
      if (noRoom_) {
        world_.log().error("Preferences file '" + printable(path_) + "' can't be written now (" + problem +
                           "); read it read-only and will save changes once there is room");
        return true;
      }
      world_.log().error("Preferences file '" + printable(path_) + "' is busy (" + problem +
                         "); started with the values it could read and will save changes once it is free");
      return true;
    case Opened::Damaged:
    case Opened::Unusable: break;
  }
  world_.log().error("Preferences can't be stored in '" + printable(dir) + "' (" + problem +
                     "); they will last this run only");
  pending_.clear();
  path_.clear();
  return false;
}

bool Preferences::flush(milliseconds timeout) {
  if (unsavedChanges() == 0) return true;
  if (readOnly_ || path_.empty()) return false;
  if (!db_ || busy_) {
    std::string problem;
    std::map<std::string, Value> loaded;
    if (openFile(problem, loaded, timeout) != Opened::Ok) return false;
    // What the file holds now counts for every key this run hasn't changed.
    if (!pendingClear_)
      for (auto& [k, v] : loaded)
        if (!pending_.count(k)) values_[k] = v;
    busy_ = false;
  }
  sqlite3_busy_timeout(db_, static_cast<int>(timeout.count()));
  // Another copy of the game in the middle of its own write only delays this
  // one (on a busy disk a commit can outlast the wait): a debug line, since the
  // change is written once the store is free. Anything else (a full disk, an
  // I/O error) is an error line. Each is said once per spell.
  auto failed = [&](int rc) {
    const bool waiting = (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED;
    const std::string line = "Preferences file '" + printable(path_) + "': " + std::to_string(unsavedChanges()) +
                             " changes couldn't be saved yet (" + sqlite3_errmsg(db_) + "); trying again";
    if (!busyReported_ && !waiting) {
      busyReported_ = true;
      world_.log().error(line);
    } else if (!busyReported_ && !waitReported_) {
      waitReported_ = true;
      world_.log().debug(line);
    }
    sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
    return false;
  };
  int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return failed(rc);
  if (pendingClear_ && (rc = sqlite3_exec(db_, "DELETE FROM prefs;", nullptr, nullptr, nullptr)) != SQLITE_OK)
    return failed(rc);
  // Delete, then insert: works on a table without a unique key too.
  Statement del(db_, "DELETE FROM prefs WHERE key = ?1;");
  Statement ins(db_, "INSERT INTO prefs (key, kind, value) VALUES (?1, ?2, ?3);");
  if (!del) return failed(del.rc);
  if (!ins) return failed(ins.rc);
  for (const std::string& key : pending_) {
    sqlite3_reset(del.s);
    sqlite3_bind_text(del.s, 1, key.c_str(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    if ((rc = sqlite3_step(del.s)) != SQLITE_DONE) return failed(rc);
    auto it = values_.find(key);
    if (it == values_.end()) continue;
    sqlite3_reset(ins.s);
    sqlite3_clear_bindings(ins.s);
    sqlite3_bind_text(ins.s, 1, key.c_str(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    if (auto* i = std::get_if<int64_t>(&it->second)) {
      sqlite3_bind_int(ins.s, 2, kInt);
      sqlite3_bind_int64(ins.s, 3, *i);
    } else if (auto* d = std::get_if<double>(&it->second)) {
      sqlite3_bind_int(ins.s, 2, kFloat);
      sqlite3_bind_double(ins.s, 3, *d);
    } else {
      const auto& s = std::get<std::string>(it->second);
      sqlite3_bind_int(ins.s, 2, kText);
      sqlite3_bind_text(ins.s, 3, s.c_str(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
    if ((rc = sqlite3_step(ins.s)) != SQLITE_DONE) return failed(rc);
  }
  if ((rc = sqlite3_exec(db_, "COMMIT;", nullptr, nullptr, nullptr)) != SQLITE_OK) return failed(rc);
  if (busyReported_ || waitReported_)
    world_.log().debug("Preferences file '" + printable(path_) + "' is free again: changes saved");
  busyReported_ = waitReported_ = false;
  pending_.clear();
  pendingClear_ = false;
  return true;
}

void Preferences::changed(const std::string& key) {
  // Kept only while there is a store to write to.
  if (!path_.empty() && !readOnly_) pending_.insert(key);
  flush(kWriteTimeout);
}

Preferences::Kind Preferences::kind(const std::string& key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return Kind::None;
  if (std::holds_alternative<int64_t>(it->second)) return Kind::Int;
  if (std::holds_alternative<double>(it->second)) return Kind::Float;
  return Kind::Text;
}

std::vector<std::string> Preferences::keys() const {
  std::vector<std::string> out;
  for (auto& [k, v] : values_) out.push_back(k);
  return out;
}

int Preferences::getInt(const std::string& key, int def) const {
  auto it = values_.find(key);
  if (it == values_.end()) return def;
  if (auto* v = std::get_if<int64_t>(&it->second))
    return static_cast<int>(std::clamp<int64_t>(*v, INT_MIN, INT_MAX));
  return def;
}

float Preferences::getFloat(const std::string& key, float def) const {
  auto it = values_.find(key);
  if (it == values_.end()) return def;
  if (auto* v = std::get_if<double>(&it->second)) {
    if (std::isnan(*v)) return def;
    return static_cast<float>(std::clamp(*v, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX)));
  }
  return def;
}

std::string Preferences::getString(const std::string& key, const std::string& def) const {
  auto it = values_.find(key);
  if (it == values_.end()) return def;
  if (auto* v = std::get_if<std::string>(&it->second)) return *v;
  return def;
}

void Preferences::setInt(const std::string& key, int value) {
  values_[key] = static_cast<int64_t>(value);
  changed(key);
}
void Preferences::setFloat(const std::string& key, float value) {
  values_[key] = static_cast<double>(value);
  changed(key);
}
void Preferences::setString(const std::string& key, const std::string& value) {
  values_[key] = value;
  changed(key);
}

void Preferences::deleteKey(const std::string& key) {
  values_.erase(key);
  changed(key);
}

void Preferences::deleteAll() {
  values_.clear();
  pending_.clear();
  if (!path_.empty() && !readOnly_) pendingClear_ = true;
  flush(kWriteTimeout);
}

}  // namespace moto
