#pragma once
// Typed key-value preferences (whole numbers, floats, texts). In memory until
// opened on a profile folder; from then on every write is on disk before the
// call returns. A damaged store is moved aside and a fresh one used, so the game
// always starts.
#include <cstdint>
#include <map>
#include <memory>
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

  // Opens (or creates) "<dir>/preferences.db". False when the folder can't be
  // used: the store then stays in memory, with an error line.
  bool open(const std::string& dir);
  bool persistent() const { return db_ != nullptr; }
  const std::string& path() const { return path_; }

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
  void write(const std::string& key, const Value& v);
  bool openFile(std::string& problem);
  void close();

  World& world_;
  std::map<std::string, Value> values_;
  std::string path_;
  ::sqlite3* db_ = nullptr;
};

}  // namespace moto
