#pragma once
// The JSON report written when a run ends (--report): frames, time, scene (the
// last one), scenes (every scene entered, in order), error lines and stateHash
// (World::stateHash as 16 hex digits), seed (World::seed, what --seed repeats
// the run with), plus the sections that other layers add.
#include <functional>
#include <string>
#include <vector>

#include "engine/core/JsonWriter.h"
#include "engine/core/Subscription.h"

namespace moto {

class World;

class RunReport {
 public:
  explicit RunReport(World& world);
  ~RunReport();
  RunReport(const RunReport&) = delete;
  RunReport& operator=(const RunReport&) = delete;
  const std::vector<std::string>& scenesEntered() const { return scenes_; }
  // `write` writes one JSON value for the key `name`.
  void addSection(std::string name, std::function<void(JsonWriter&)> write);
  std::string build(long long frames) const;
  // Writes as writeOutputFile does (atomically over a regular file, through
  // a device, link or FIFO, never over a directory); false with `error` set
  // (when given) on failure.
  bool writeFile(const std::string& path, long long frames, std::string* error = nullptr) const;

 private:
  World& world_;
  std::vector<std::pair<std::string, std::function<void(JsonWriter&)>>> sections_;
  std::vector<std::string> scenes_;
  Subscription sceneLoaded_;
};

}  // namespace moto
