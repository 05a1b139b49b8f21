// What ad loads cost the game's frame: a headless World's frames while ads
// load without pause from moto-services on loopback (the build's house ads,
// no creative cache, so every load fetches, checks and decodes a picture),
// against the same World's frames with nothing loading, in one run. The
// worst frame is the one a load's completion lands in.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>

#include "adsdk/InterstitialAd.h"
#include "adsdk/MobileAds.h"
#include "engine/scene/World.h"
#include "services/ads/AdServer.h"
#include "services/server/Server.h"

using namespace moto;

namespace {

struct Setup {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("moto-ads-bench-" + std::to_string(::getpid()));
  std::shared_ptr<services::AdServer> ads;
  std::unique_ptr<services::ServicesServer> server;
  Setup() {
    std::filesystem::create_directories(dir);
    ads = std::make_shared<services::AdServer>(
        services::loadAdServerConfig(std::string(MOTOGAME_GENERATED_DIR) + "/ads/ads.json"), (dir / "ads.sqlite").string());
    services::ServerConfig c;
    c.signingSecret = "bench-secret-bench-secret-bench-secret";
    c.turnSecret = "turn";
    c.ads = ads;
    c.adRequestsPerSecond = 1e6;
    c.adBurst = 1e6;
    server = std::make_unique<services::ServicesServer>(c, services::openSqliteStore((dir / "s.sqlite").string()));
    std::string error;
    if (!server->start(error)) throw std::runtime_error(error);
  }
  ~Setup() {
    server.reset();
    std::filesystem::remove_all(dir);
  }
};

void frameWhileLoading(benchmark::State& state) {
  static Setup setup;
  const int inFlight = static_cast<int>(state.range(0));
  WorldOptions o;
  o.consoleLog = false;
  World world(o);
  ads::AdSdkConfig c;
  c.serverUrl = setup.server->url();
  c.playerId = "bench";
  world.get<ads::MobileAds>().configure(c);
  int completed = 0;
  std::function<void()> issue = [&] {
    ads::InterstitialAd::Load(world, "moto-interstitial", ads::AdRequest::fromConsentRecord(0),
                              [&](std::shared_ptr<ads::InterstitialAd>, const ads::AdError*) {
                                ++completed;
                                issue();  // keep the loads going
                              });
  };
  for (int i = 0; i < inFlight; ++i) issue();
  double worst = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    world.frame(1.0f / 60.0f);
    worst = std::max(worst, std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  state.counters["loads_completed"] = completed;
  state.counters["worst_frame_us"] = worst;
  state.counters["loads_per_s"] = benchmark::Counter(completed, benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(frameWhileLoading)->ArgName("loads")->Arg(0)->Arg(4)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
