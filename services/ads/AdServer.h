#pragma once
// The ad server: ad units with their formats, house-ad creatives, fill rate,
// frequency caps per player and a minimum interval between full-screen ads,
// and the impressions, clicks and rewards counted in its store and in
// /metrics. It answers HTTP requests given as method, path and body, so any
// HTTP server can carry it (moto-services does, under /ads/).
//
// Consent: a request says whether the player agreed to personalised ads. One
// who refused gets non-personalised ads; their requests carry no identifier
// and nothing about them is kept beyond anonymous serve records and counts,
// so frequency caps apply only to players who agreed.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace moto::services {

struct AdUnitConfig {
  std::string id;
  std::string format;          // "banner", "interstitial", "rewarded", "app_open"
  double fillRate = 1;         // share of requests that get an ad, 0..1
  int capPerHour = 0;          // ads a player may get from this unit in an hour; 0: no cap
  std::string rewardType = "coins";
  double rewardAmount = 0;
  float closeAfterSeconds = 5;
  float rewardSeconds = 15;
  int64_t valueMicros = 0;     // what an impression earns
};

struct CreativeConfig {
  std::string id;       // letters, digits, '-' and '_'
  std::string format;
  std::string file;     // a PNG inside the creatives folder
  std::string clickUrl; // http(s) only; empty: no click-through
  int width = 0, height = 0;
};

struct AdServerConfig {
  std::vector<AdUnitConfig> units;
  std::vector<CreativeConfig> creatives;
  std::string creativesDir;
  int minIntervalSeconds = 30;  // between full-screen ads shown to one player
  uint64_t seed = 0;            // 0: random
  std::function<int64_t()> clock;  // milliseconds; tests move it by hand
};

// Reads units, creatives and limits from a JSON file (format in services/ads/README.md).
// Throws with a message naming what is wrong. Creative sizes come from the PNGs.
AdServerConfig loadAdServerConfig(const std::string& path);

struct HttpReply {
  int status = 200;
  std::string contentType = "application/json";
  std::string body;
};

class AdServer {
 public:
  // `storePath`: the SQLite file of serves and counts (":memory:" for none).
  // Throws when the configuration or the store is not usable.
  AdServer(AdServerConfig config, const std::string& storePath);
  ~AdServer();
  AdServer(const AdServer&) = delete;
  AdServer& operator=(const AdServer&) = delete;

  // Whether this server answers `path` (everything under /ads/).
  static bool handles(const std::string& path) { return path.rfind("/ads/", 0) == 0; }
  // Safe to call from several threads at once.
  HttpReply handle(const std::string& method, const std::string& path, const std::string& body);
  // The counters in the Prometheus text format, for /metrics.
  std::string metrics();

  // What the store holds (tests and operators).
  int64_t count(const std::string& unit, const std::string& kind);
  int64_t servesWithPlayer();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace moto::services
