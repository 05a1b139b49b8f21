/*
 * Gives each test its own temporary directory for creatives, cache, content and databases.
 * testConfig draws the creatives and returns settings a test may alter, startServer serves them
 * over HTTP, and makeWorld then points the SDK at that server, so they are called in that order.
 * The World advances only when a test steps frames. BadServer takes the real server's place where
 * a load has to fail on the network.
 */
#pragma once
// A real ad server on a loopback port with a small test configuration (house
// ads drawn by adgen), and a headless World whose ad SDK talks to it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "adsdk/MobileAds.h"
#include "apps/adgen/HouseAds.h"
#include "engine/scene/World.h"
#include "services/ads/AdServer.h"
#include "services/server/Server.h"

namespace moto::testing {

// A TCP server that takes a connection and never answers it, or reads the
// request and hangs up: a stuck server and one that goes away mid-load.
class BadServer {
 public:
  explicit BadServer(bool hangUp) : hangUp_(hangUp) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 4);
    // The port was left at 0, so bind let the kernel pick a free one; getsockname reads back
    // which.
    socklen_t n = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    // One connection is served, then the thread ends. Only this thread writes held_, and the
    // destructor reads it after join, so it needs no lock.
    thread_ = std::thread([this] {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      char buf[4096];
      (void)::recv(c, buf, sizeof buf, 0);
      if (hangUp_) ::close(c);
      else held_ = c;
    });
  }
  // The shutdown wakes an accept still waiting for a client, which close alone doesn't do on
  // Linux; without it join would never return.
  ~BadServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
    if (held_ >= 0) ::close(held_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  bool hangUp_;
  int fd_ = -1, port_ = 0, held_ = -1;
  std::thread thread_;
};

struct AdFixture : ::testing::Test {
  // The process id and test name keep tests running in parallel out of each other's files.
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("moto-ads-" + std::to_string(::getpid()) + "-" +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  // Read by the server's clock in testConfig, so that clock stands still unless a test moves it.
  std::atomic<int64_t> nowMs{1'700'000'000'000};
  std::shared_ptr<services::AdServer> server;
  std::unique_ptr<services::ServicesServer> http;  // moto-services carrying it
  std::unique_ptr<World> world;

  AdFixture() {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "creatives");
    std::filesystem::create_directories(dir / "content" / "scenes");
  }
  // The World goes before the server its SDK talks to, and the files go last, after the objects
  // that use them.
  ~AdFixture() override {
    world.reset();
    http.reset();
    server.reset();
    std::filesystem::remove_all(dir);
  }

  void writeCreative(const std::string& id, const std::string& format, int w, int h) {
    adgen::HouseAd ad{id, format, w, h, "TEST AD", id, 0x203050, 0x101010, 0xff7a00, "bike"};
    const auto png = adgen::renderHouseAd(ad);
    std::ofstream(dir / "creatives" / (id + ".png"), std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  }

  // Units: one per format and one that never fills; broken.png is a damaged creative.
  services::AdServerConfig testConfig() {
    writeCreative("ban", "banner", 320, 50);
    writeCreative("int", "interstitial", 256, 256);
    writeCreative("rew", "rewarded", 256, 256);
    writeCreative("open", "app_open", 256, 256);
    {
      // A PNG header with nothing behind it: passes the server, fails to decode.
      std::ifstream in(dir / "creatives" / "int.png", std::ios::binary);
      std::string bytes(std::istreambuf_iterator<char>(in), {});
      // A PNG's signature and IHDR chunk, which holds the dimensions, take 33 bytes, so 60 keep
      // them whole and cut the picture data short.
      std::ofstream(dir / "creatives" / "broken.png", std::ios::binary) << bytes.substr(0, 60);
    }
    services::AdServerConfig c;
    c.creativesDir = (dir / "creatives").string();
    // Lets a test show one full-screen ad right after another; the interval test sets its own
    // value.
    c.minIntervalSeconds = 0;
    c.seed = 7;
    c.clock = [this] { return nowMs.load(); };
    c.units = {{"t-banner", "banner"},
               {"t-inter", "interstitial", 1, 0, "", 0, 2},
               {"t-reward", "rewarded", 1, 0, "coins", 25, 1, 3},
               {"t-open", "app_open", 1, 0, "", 0, 1},
               {"t-empty", "interstitial", 0}};
    c.creatives = {{"ban", "banner", "ban.png", "https://example.org/bikes"},
                   {"int", "interstitial", "int.png", "https://example.org/workshop"},
                   {"rew", "rewarded", "rew.png"},
                   {"open", "app_open", "open.png"}};
    return c;
  }

  void startServer(services::AdServerConfig c) {
    http.reset();
    server = std::make_shared<services::AdServer>(std::move(c), (dir / "ads.db").string());
    services::ServerConfig sc;
    sc.signingSecret = "test-secret-test-secret-test-secret";
    sc.turnSecret = "turn";
    sc.threads = 4;
    sc.ads = server;
    sc.adRequestsPerSecond = 1000;
    sc.adBurst = 1000;
    http = std::make_unique<services::ServicesServer>(sc, services::openSqliteStore((dir / "services.db").string()));
    std::string error;
    ASSERT_TRUE(http->start(error)) << error;
  }
  // Creatives moto-services has sent, from its /metrics.
  int creativeRequests() {
    // The key ends just before the number, so a line ending in status="200"} 2 gives 2. No such
    // line, or a failed request, gives 0.
    const std::string m = get("/metrics"), key = "moto_requests_total{route=\"ads_creative\",status=\"200\"} ";
    const size_t at = m.find(key);
    return at == std::string::npos ? 0 : std::stoi(m.substr(at + key.size()));
  }
  std::string get(const std::string& path) {
    httplib::Client c(http->url());
    auto r = c.Get(path.c_str());
    return r ? r->body : std::string();
  }

  World& makeWorld(std::shared_ptr<const ComponentRegistry> registry = nullptr, const std::string& serverUrl = "") {
    WorldOptions o;
    o.contentDir = (dir / "content").string();
    o.registry = std::move(registry);
    o.consoleLog = false;
    world = std::make_unique<World>(o);
    configure(serverUrl.empty() && http ? http->url() : serverUrl);
    return *world;
  }
  void configure(const std::string& url, float timeout = 3) {
    ads::AdSdkConfig c;
    c.serverUrl = url;
    c.cacheDir = (dir / "cache").string();
    c.playerId = "player1";
    c.loadTimeoutSeconds = timeout;
    world->get<ads::MobileAds>().configure(c);
  }

  void frame(float dt = 1.0f / 60.0f) { world->frame(dt); }
  // Frames until `done` holds, giving the SDK's threads real time to work.
  bool frameUntil(const std::function<bool()>& done, double realSeconds = 10) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(realSeconds);
    // The limit is real time, but each pass steps 1/60 s of game time and sleeps at least 2 ms, so
    // one real second holds at most 500 frames, about 8.3 game seconds. done is asked first, so a
    // condition already met costs no frame.
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  void frames(float seconds) {
    // Adding 0.5 rounds to the nearest frame, so float error can't drop one: 2.1 s is 126 frames.
    for (int i = 0; i < static_cast<int>(seconds * 60.0f + 0.5f); ++i) frame();
  }
};

}  // namespace moto::testing
