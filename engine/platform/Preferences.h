#pragma once
// Typed key-value preferences (whole numbers, floats, texts). In memory until
// opened on a profile folder; from then on every write is on disk before the
// call returns, unless another program holds the store: then the change waits
// in memory and is written as soon as the store is free (at the next write,
// about once a second, and on close). Only a store that fails its integrity
// check is moved aside (under a name no other copy has) and a fresh one used;
// a busy or read-only store is never moved. The game always starts.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <variant>
#include <vector>

struct sqlite3;

namespace moto {

class World;

class Preferences {
 public:
  explicit Preferences(World& world);
  ~Preferences();
  Preferences(const Preferences&) = delete;
  Preferences& operator=(const Preferences&) = delete;

  // Opens (or creates) "<dir>/preferences.db". False when changes can't be
  // stored there (the folder can't be used, the file is read-only): the store
  // then keeps them in memory for this run, with an error line. A busy store
  // counts as stored: its changes are written once it is free.
  bool open(const std::string& dir);
  bool persistent() const { return db_ != nullptr && !readOnly_; }
  bool readOnly() const { return readOnly_; }
  const std::string& path() const { return path_; }
  // Changes that wait for a busy store.
  size_t unsavedChanges() const { return pending_.size() + (pendingClear_ ? 1 : 0); }
  // How long open() and close wait for a store another program holds.
  void setBusyTimeout(std::chrono::milliseconds t) { busyTimeout_ = t; }

  // A value of another type under the key reads as the default.
  int getInt(const std::string& key, int defaultValue = 0) const;
  float getFloat(const std::string& key, float defaultValue = 0.0f) const;
  std::string getString(const std::string& key, const std::string& defaultValue = "") const;
  bool hasKey(const std::string& key) const { return values_.count(key) != 0; }
  enum class Kind { None, Int, Float, Text };
  // What is stored under the key (None when nothing is).
  Kind kind(const std::string& key) const;
  // Every stored key, in sorted order.
  std::vector<std::string> keys() const;

  void setInt(const std::string& key, int value);
  void setFloat(const std::string& key, float value);
  void setString(const std::string& key, const std::string& value);
  void deleteKey(const std::string& key);
  void deleteAll();

  // The default profile folder: $XDG_DATA_HOME/motogame, else ~/.local/share/motogame.
  static std::string defaultProfileDir();

 private:
  using Value = std::variant<int64_t, double, std::string>;
  enum class Opened { Ok, ReadOnly, Busy, Damaged, Unusable };
  Opened openFile(std::string& problem, std::map<std::string, Value>& loaded, std::chrono::milliseconds timeout);
  Opened openReadOnly(std::string& problem, std::map<std::string, Value>& loaded);
  Opened readRows(std::string& problem, std::map<std::string, Value>& loaded);
  bool setAside(const std::string& problem);
  void changed(const std::string& key);
  bool flush(std::chrono::milliseconds timeout);
  void close();

  World& world_;
  std::map<std::string, Value> values_;
  std::string path_;
  std::string dir_;
  ::sqlite3* db_ = nullptr;
  bool readOnly_ = false;
  bool busy_ = false;          // the store was held by another program: reopen before writing
  bool noRoom_ = false;        // last open read the store read-only: no room for what a write needs
  bool busyReported_ = false;  // an error said, once per spell of waiting
  bool waitReported_ = false;  // a wait for another program's write said, once per spell
  std::set<std::string> pending_;
  bool pendingClear_ = false;
  std::chrono::milliseconds busyTimeout_{2000};
  std::chrono::steady_clock::time_point nextRetry_{};
  // Device and inode of the file checked, so that only that file is moved aside.
  unsigned long long fileDev_ = 0, fileIno_ = 0;
  int hook_ = 0;
};

}  // namespace moto
