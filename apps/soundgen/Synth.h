#pragma once
// The sound kinds soundgen can make, each from a recipe's parameters. A kind
// returns mono float samples (about -1..1, normalised afterwards); a looping
// sound must wrap seamlessly from its last sample to its first.
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace soundgen {

// A recipe mistake: names the sound and the parameter.
class RecipeError : public std::runtime_error {
 public:
  explicit RecipeError(const std::string& m) : std::runtime_error(m) {}
};

// Deterministic noise: the same seed gives the same sound on every machine.
class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }  // [0, 1)
  double bipolar() { return uniform() * 2.0 - 1.0; }                                             // [-1, 1)

 private:
  uint64_t state_;
};

// A value over time, given as a number or as [[seconds, value], ...] keys.
struct Envelope {
  std::vector<std::pair<double, double>> keys;
  double at(double t) const;
  bool constant() const { return keys.size() <= 1; }
};

// One recipe's parameters, with defaults; unknown keys are errors so a typo
// doesn't silently make a different sound.
class Params {
 public:
  Params(const nlohmann::json& j, std::string sound) : j_(j), sound_(std::move(sound)) {}
  const std::string& sound() const { return sound_; }
  double number(const char* key, double def, double lo, double hi);
  bool flag(const char* key, bool def);
  Envelope envelope(const char* key, double def, double lo, double hi);
  std::vector<double> numbers(const char* key, std::vector<double> def, double lo, double hi);
  // Rows of `width` numbers, e.g. resonances [[hz, decayMs, level], ...].
  std::vector<std::vector<double>> rows(const char* key, std::vector<std::vector<double>> def, size_t width);
  void finish(const std::set<std::string>& common) const;
  [[noreturn]] void fail(const char* key, const std::string& problem) const;

 private:
  const nlohmann::json& j_;
  std::string sound_;
  std::set<std::string> used_;
};

struct Sound {
  std::vector<float> samples;
  bool loop = false;
};

using Kind = std::function<Sound(Params&, Rng&, int sampleRate, bool loop)>;
// Every kind by the name recipes use ("engine", "siren", ...).
const std::map<std::string, Kind>& kinds();

// Makes a sound from its recipe ({"name", "kind", "loop", "seed", "peak", ...}).
Sound make(const nlohmann::json& recipe, int sampleRate);

}  // namespace soundgen
