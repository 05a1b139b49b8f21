// Ads on screen: the real game in a window (Xvfb through with-display.sh)
// asking moto-services, in this process on a loopback port, for the build's own
// house ads. The frames stay in screens/ of the build folder to look at.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "services/ads/AdServer.h"
#include "services/server/Server.h"
#include "tests/engine/platform/NoDisplay.h"

namespace fs = std::filesystem;
using namespace moto;

namespace {

struct Picture {
  std::vector<unsigned char> px;
  int w = 0, h = 0;
  bool load(const std::string& path) {
    int n = 0;
    unsigned char* d = stbi_load(path.c_str(), &w, &h, &n, 3);
    if (!d) return false;
    px.assign(d, d + static_cast<size_t>(w) * h * 3);
    stbi_image_free(d);
    return true;
  }
  // Mean colour of a rectangle, 0..1 each.
  std::array<float, 3> mean(int x0, int y0, int x1, int y1) const {
    std::array<float, 3> s{};
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(h, y1); ++y)
      for (int x = std::max(0, x0); x < std::min(w, x1); ++x, ++n)
        for (int c = 0; c < 3; ++c) s[c] += px[(static_cast<size_t>(y) * w + x) * 3 + c] / 255.0f;
    for (float& v : s) v /= std::max(1, n);
    return s;
  }
};

float distance(const std::array<float, 3>& a, const std::array<float, 3>& b) {
  return std::max({std::fabs(a[0] - b[0]), std::fabs(a[1] - b[1]), std::fabs(a[2] - b[2])});
}

struct AdScreen : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("moto-adscreen-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::path keep = MOTO_SCREEN_ARTEFACTS;
  fs::path ads = fs::path(MOTOGAME_GENERATED_DIR) / "ads";
  std::shared_ptr<services::AdServer> adServer;
  std::unique_ptr<services::ServicesServer> server;
  std::string err;
  nlohmann::json report;
  Picture shot;

  AdScreen() {
    fs::create_directories(dir);
    fs::create_directories(keep);
    adServer = std::make_shared<services::AdServer>(services::loadAdServerConfig((ads / "ads.json").string()),
                                                    (dir / "ads.sqlite").string());
    services::ServerConfig c;
    c.signingSecret = "screen-test-secret-screen-test-secret";
    c.turnSecret = "turn";
    c.threads = 4;
    c.ads = adServer;
    server = std::make_unique<services::ServicesServer>(c, services::openSqliteStore((dir / "s.sqlite").string()));
    std::string error;
    EXPECT_TRUE(server->start(error)) << error;
  }
  ~AdScreen() override {
    server.reset();
    fs::remove_all(dir);
  }

  // Runs the game from `scene` with `script` until game time `seconds`.
  int run(const std::string& name, const std::string& scene, const std::string& script, double seconds) {
    std::ofstream(dir / "script.txt") << script << seconds << " quit\n";
    const fs::path png = keep / (name + ".png"), rep = dir / "report.json";
    fs::remove(png);
    const std::string cmd = "SDL_AUDIODRIVER=dummy " + std::string(MOTOGAME_BIN) + " --profile " +
                            (dir / "profile").string() + " --pref npa=0 --services " + server->url() + " --scene " +
                            scene + " --frames 3000 --script " + (dir / "script.txt").string() + " --screenshot " +
                            png.string() + " --report " + rep.string() + " >/dev/null 2>" + (dir / "err.txt").string();
    const int status = std::system(cmd.c_str());
    std::stringstream ss;
    ss << std::ifstream(dir / "err.txt").rdbuf();
    err = ss.str();
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (code == 0) {
      std::ifstream in(rep);
      report = nlohmann::json::parse(in, nullptr, false);
      shot.load(png.string());
    }
    return code;
  }
  bool onScreen(int code) {
    if (code == 1 && err.find("can't open a window") != std::string::npos) return false;
    EXPECT_EQ(code, 0) << err;
    return code == 0 && shot.w > 0;
  }
};

#define REQUIRE_SCREEN(code) \
  if (!onScreen(code)) SKIP_WITHOUT_DISPLAY("no window: " + err)

TEST_F(AdScreen, TheMenuShowsAHouseBannerAtTheTop) {
  REQUIRE_SCREEN(run("ads-menu-banner", "Menu", "", 3.0));
  // The banner is 320x50 at the top centre; it shows one of the house banners, scaled down by two.
  const auto drawn = shot.mean(shot.w / 2 - 150, 4, shot.w / 2 - 100, 20);
  float best = 1;
  for (const char* id : {"bikes-banner", "workshop-banner"}) {
    Picture creative;
    ASSERT_TRUE(creative.load((ads / "creatives" / (std::string(id) + ".png")).string()));
    best = std::min(best, distance(drawn, creative.mean(20, 8, 120, 40)));
  }
  EXPECT_LT(best, 0.08f) << "the top of the menu doesn't show a house banner";
  EXPECT_GE(adServer->count("moto-banner", "impression"), 1);
}

TEST_F(AdScreen, TheRewardButtonPlaysARewardedAdWithItsCountdown) {
  // The third bike of the quick pick is locked: its reward button asks for the ad.
  REQUIRE_SCREEN(run("ads-rewarded-countdown", "Menu",
                     "1.0 click UI/Side/QuickPick\n1.5 click UI/QuickPick/Right\n2.0 click UI/QuickPick/Right\n"
                     "2.5 click UI/QuickPick/Reward\n",
                     5.0));
  // Full screen: the dark backdrop at the edges, the creative in the middle.
  const auto edge = shot.mean(0, shot.h - 20, 20, shot.h);
  EXPECT_LT(std::max({edge[0], edge[1], edge[2]}), 0.12f) << "no full-screen backdrop";
  const auto middle = shot.mean(shot.w / 2 - 40, shot.h / 2 - 40, shot.w / 2 + 40, shot.h / 2 + 40);
  EXPECT_GT(std::max({middle[0], middle[1], middle[2]}), 0.1f) << "no creative in the middle";
  EXPECT_GE(adServer->count("moto-rewarded", "impression"), 1) << err;
  EXPECT_EQ(adServer->count("moto-rewarded", "reward"), 0) << "the countdown hasn't run out yet";
  EXPECT_EQ(report["prefs"].value("IdUnlock2", -1), 0) << "the bike is unlocked as the ad is shown: " << report["prefs"];
}

TEST_F(AdScreen, TheFourthRespawnInTheRideShowsAnInterstitial) {
  REQUIRE_SCREEN(run("ads-interstitial-fourth-respawn", "JogoCena",
                     "3.0 click HUD/Respawn\n3.3 click HUD/Respawn\n3.6 click HUD/Respawn\n3.9 click HUD/Respawn\n",
                     5.5));
  const auto edge = shot.mean(0, shot.h - 20, 20, shot.h);
  EXPECT_LT(std::max({edge[0], edge[1], edge[2]}), 0.12f) << "no full-screen backdrop";
  EXPECT_EQ(adServer->count("moto-interstitial", "impression"), 1) << err;
  EXPECT_EQ(report.value("time", 0.0) > 0, true);
}

}  // namespace
