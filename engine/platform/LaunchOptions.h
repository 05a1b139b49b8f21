#pragma once
// The command line of the game. The engine knows its own flags; the game adds
// its flags (with a value or without) so that all of them are parsed and
// explained in one place.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace moto {

struct FlagSpec {
  std::string name;       // "--trace"
  std::string valueName;  // "FILE"; empty for a flag without a value
  std::string help;
};

struct LaunchOptions {
  bool headless = false;
  bool help = false;     // --help or -h
  bool version = false;  // --version
  bool verbose = false;  // debug lines on the console
  int frames = -1;  // -1: until the game quits
  float dt = 1.0f / 60.0f;  // frame time of headless runs
  bool fixedDt = false;      // --dt given: windowed runs use it too, so they repeat exactly
  bool realtime = false;     // headless runs follow the wall clock
  std::string scene;
  std::string profileDir;
  std::string script;
  std::string report;
  std::optional<uint64_t> seed;  // --seed: the World's random seed; empty: drawn from entropy
  std::map<std::string, std::string> extra;  // the game's own flags

  bool has(const std::string& flag) const { return extra.count(flag) != 0; }
  std::string get(const std::string& flag, const std::string& def = "") const {
    auto it = extra.find(flag);
    return it == extra.end() ? def : it->second;
  }
};

struct LaunchParse {
  LaunchOptions options;
  std::string error;  // one line; empty when the command line is fine
};

LaunchParse parseLaunchOptions(const std::vector<std::string>& args, const std::vector<FlagSpec>& gameFlags);
std::string launchUsage(const std::string& program, const std::vector<FlagSpec>& gameFlags);

}  // namespace moto
