#include "engine/platform/Preferences.h"

#include <sqlite3.h>

#include <chrono>
#include <ctime>
#include <filesystem>

#include "engine/scene/World.h"

namespace moto {

namespace fs = std::filesystem;

namespace {

// Kinds as stored in the table's "kind" column.
enum Kind { kInt = 0, kFloat = 1, kText = 2 };

struct Statement {
  sqlite3_stmt* s = nullptr;
  Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &s, nullptr); }
  ~Statement() { sqlite3_finalize(s); }
  explicit operator bool() const { return s != nullptr; }
};

std::string stamp() {
  std::time_t t = std::time(nullptr);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", std::localtime(&t));
  return buf;
}

}  // namespace

Preferences::Preferences(World& world) : world_(world) {}

Preferences::~Preferences() { close(); }

std::string Preferences::defaultProfileDir() {
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return (fs::path(x) / "motogame").string();
  const char* home = std::getenv("HOME");
  return (fs::path(home && *home ? home : ".") / ".local" / "share" / "motogame").string();
}

void Preferences::close() {
  if (db_) sqlite3_close(db_);
  db_ = nullptr;
}

bool Preferences::openFile(std::string& problem) {
  close();
  if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    problem = db_ ? sqlite3_errmsg(db_) : "can't open";
    close();
    return false;
  }
  sqlite3_busy_timeout(db_, 2000);
  // WAL with full sync: a committed write survives the process being killed
  // and the machine losing power.
  const char* setup =
      "PRAGMA journal_mode=WAL;"
      "PRAGMA synchronous=FULL;"
      "CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT NULL, value);";
  char* err = nullptr;
  if (sqlite3_exec(db_, setup, nullptr, nullptr, &err) != SQLITE_OK) {
    problem = err ? err : "can't set up the store";
    sqlite3_free(err);
    close();
    return false;
  }
  {
    Statement check(db_, "PRAGMA quick_check;");
    if (!check || sqlite3_step(check.s) != SQLITE_ROW ||
        std::string(reinterpret_cast<const char*>(sqlite3_column_text(check.s, 0))) != "ok") {
      problem = "integrity check failed";
      close();
      return false;
    }
  }
  std::map<std::string, Value> loaded;
  Statement read(db_, "SELECT key, kind, value FROM prefs;");
  if (!read) {
    problem = sqlite3_errmsg(db_);
    close();
    return false;
  }
  int rc;
  while ((rc = sqlite3_step(read.s)) == SQLITE_ROW) {
    std::string key = reinterpret_cast<const char*>(sqlite3_column_text(read.s, 0));
    switch (sqlite3_column_int(read.s, 1)) {
      case kInt: loaded[key] = static_cast<int64_t>(sqlite3_column_int64(read.s, 2)); break;
      case kFloat: loaded[key] = sqlite3_column_double(read.s, 2); break;
      default: {
        const unsigned char* t = sqlite3_column_text(read.s, 2);
        loaded[key] = std::string(t ? reinterpret_cast<const char*>(t) : "");
      }
    }
  }
  if (rc != SQLITE_DONE) {
    problem = sqlite3_errmsg(db_);
    close();
    return false;
  }
  values_.swap(loaded);
  return true;
}

bool Preferences::open(const std::string& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  path_ = (fs::path(dir) / "preferences.db").string();
  std::string problem;
  // Values set before opening are kept, unless the file has its own.
  auto before = values_;
  auto keepEarlier = [&] {
    for (auto& [k, v] : before)
      if (!values_.count(k)) write(k, v);
  };
  if (openFile(problem)) {
    keepEarlier();
    return true;
  }
  if (!fs::exists(path_)) {
    world_.log().error("Preferences can't be stored in '" + dir + "' (" + problem + "); they will last this run only");
    path_.clear();
    return false;
  }
  std::string aside = path_ + ".damaged-" + stamp();
  fs::rename(path_, aside, ec);
  for (const char* suffix : {"-wal", "-shm"}) fs::remove(path_ + suffix, ec);
  world_.log().error("Preferences file '" + path_ + "' is damaged (" + problem + "); moved it to '" + aside +
                     "' and started with fresh preferences");
  if (!openFile(problem)) {
    world_.log().error("Preferences can't be stored in '" + dir + "' (" + problem + "); they will last this run only");
    path_.clear();
    values_ = before;
    return false;
  }
  keepEarlier();
  return true;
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
  if (auto* v = std::get_if<int64_t>(&it->second)) return static_cast<int>(*v);
  return def;
}

float Preferences::getFloat(const std::string& key, float def) const {
  auto it = values_.find(key);
  if (it == values_.end()) return def;
  if (auto* v = std::get_if<double>(&it->second)) return static_cast<float>(*v);
  return def;
}

std::string Preferences::getString(const std::string& key, const std::string& def) const {
  auto it = values_.find(key);
  if (it == values_.end()) return def;
  if (auto* v = std::get_if<std::string>(&it->second)) return *v;
  return def;
}

void Preferences::setInt(const std::string& key, int value) { write(key, static_cast<int64_t>(value)); }
void Preferences::setFloat(const std::string& key, float value) { write(key, static_cast<double>(value)); }
void Preferences::setString(const std::string& key, const std::string& value) { write(key, value); }

void Preferences::write(const std::string& key, const Value& v) {
  values_[key] = v;
  if (!db_) return;
  Statement st(db_, "INSERT INTO prefs (key, kind, value) VALUES (?1, ?2, ?3) "
                    "ON CONFLICT(key) DO UPDATE SET kind = excluded.kind, value = excluded.value;");
  if (!st) {
    world_.log().error(std::string("Preference '") + key + "' couldn't be saved: " + sqlite3_errmsg(db_));
    return;
  }
  sqlite3_bind_text(st.s, 1, key.c_str(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  if (auto* i = std::get_if<int64_t>(&v)) {
    sqlite3_bind_int(st.s, 2, kInt);
    sqlite3_bind_int64(st.s, 3, *i);
  } else if (auto* d = std::get_if<double>(&v)) {
    sqlite3_bind_int(st.s, 2, kFloat);
    sqlite3_bind_double(st.s, 3, *d);
  } else {
    const auto& s = std::get<std::string>(v);
    sqlite3_bind_int(st.s, 2, kText);
    sqlite3_bind_text(st.s, 3, s.c_str(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
  }
  if (sqlite3_step(st.s) != SQLITE_DONE)
    world_.log().error(std::string("Preference '") + key + "' couldn't be saved: " + sqlite3_errmsg(db_));
}

void Preferences::deleteKey(const std::string& key) {
  values_.erase(key);
  if (!db_) return;
  Statement st(db_, "DELETE FROM prefs WHERE key = ?1;");
  if (!st) return;
  sqlite3_bind_text(st.s, 1, key.c_str(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  if (sqlite3_step(st.s) != SQLITE_DONE)
    world_.log().error(std::string("Preference '") + key + "' couldn't be deleted: " + sqlite3_errmsg(db_));
}

void Preferences::deleteAll() {
  values_.clear();
  if (db_) sqlite3_exec(db_, "DELETE FROM prefs;", nullptr, nullptr, nullptr);
}

}  // namespace moto
