#pragma once
// The ad SDK of one World (world.get<ads::MobileAds>()). It fetches ads from
// the ad server on worker threads, checks and caches their creatives in the
// profile, and delivers every completion and event on the main thread at the
// start of a frame: a load never holds a frame up. It draws the ads itself,
// over the game, on a canvas of its own kept across scenes. While a full-screen
// ad is up the game gets no keys or gamepad, game time stands still and the
// game's sound is paused; closing the ad gives all three back.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "adsdk/AdTransport.h"
#include "adsdk/AdTypes.h"

namespace moto {
class World;
class GameObject;
class Sprite;
}  // namespace moto

namespace moto::ads {

class FullScreenAd;

struct AdSdkConfig {
  // The ad server ("http://127.0.0.1:8080"); empty: no server, every load
  // fails with a network error (offline play).
  std::string serverUrl;
  // Another transport in place of HTTP (tests); takes precedence over serverUrl.
  std::shared_ptr<AdTransport> transport;
  // Where creatives are cached; empty: not cached.
  std::string cacheDir;
  // This install's ad identifier, sent only with personalised consent.
  std::string playerId;
  // A load that has not completed after this long fails with a time-out.
  float loadTimeoutSeconds = 8;
};

struct InitializationStatus {
  bool ready = false;
  std::string description;
};

// What a successful load hands to its ad.
struct LoadedAd {
  Fill fill;
  std::shared_ptr<Sprite> sprite;
  double showAfter = 0;  // steady-clock seconds: the ad server's minimum interval
};

// Seconds on the steady clock: time-outs and intervals are about the real world,
// also in headless runs whose frames go faster than real time.
double adWallClock();

class MobileAds {
 public:
  explicit MobileAds(World& world);
  ~MobileAds();
  MobileAds(const MobileAds&) = delete;
  MobileAds& operator=(const MobileAds&) = delete;

  // Replaces the server, cache and time-outs; loads already running finish on the old ones.
  void configure(AdSdkConfig config);
  const AdSdkConfig& config() const { return config_; }
  // Whether an ad server is set; without one every load fails at once.
  bool hasServer() const;

  // Ads raise their events on the main thread. Kept for the games that set it:
  // this SDK raises everything on the main thread whatever it is told.
  void SetRaiseAdEventsOnMainThread(bool on) { raiseOnMainThread_ = on; }
  // Completes on the main thread in a later frame.
  void Initialize(std::function<void(const InitializationStatus&)> done);
  bool initialized() const { return initialized_; }

  // --- used by the ads ---
  using LoadDone = std::function<void(std::optional<LoadedAd>, std::optional<AdError>)>;
  // Fetches an ad and its creative; `done` runs once, on the main thread.
  void load(const std::string& adUnitId, AdFormat format, const AdRequest& request, LoadDone done);
  // Counts an impression, click or reward on the ad server (best effort, off the main thread).
  void report(const std::string& responseId, AdReportKind kind);
  // Puts a full-screen ad over the game; false when another one is up.
  bool present(const std::shared_ptr<FullScreenAd>& ad, std::function<void(const Reward&)> onReward);
  bool fullScreenShowing() const;
  std::shared_ptr<FullScreenAd> showing() const;
  // The close control's action (scripts and tests may press it too).
  void closeFullScreen();
  // The creative's click-through: counted, then opened if it is an http(s) address.
  void click(const Fill& fill);
  // The SDK's canvas, made on first use and kept across scenes.
  GameObject& overlayRoot();
  int loadsInFlight() const;
  World& world() { return world_; }

 private:
  struct Impl;
  World& world_;
  AdSdkConfig config_;
  std::unique_ptr<Impl> impl_;
  bool raiseOnMainThread_ = true;
  bool initialized_ = false;
};

// This install's ad identifier, kept in `dir` (made on first use). Sent to the
// ad server only with personalised consent.
std::string loadOrCreateInstallId(const std::string& dir);

}  // namespace moto::ads
