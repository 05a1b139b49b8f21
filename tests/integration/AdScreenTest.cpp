// Ads on screen: the real game in a window (Xvfb through with-display.sh)
// asking moto-services, in this process on a loopback port, for the build's own
// house ads. The frames stay in screens/ of the build folder to look at.
#include <gtest/gtest.h>

#include <memory>

#include "services/ads/AdServer.h"
#include "services/server/Server.h"
#include "tests/integration/GameRun.h"

namespace fs = std::filesystem;
using namespace moto;
using test::GameRun;
using test::Picture;

namespace {

struct AdScreen : test::GameScreenTest {
  fs::path ads = fs::path(MOTOGAME_GENERATED_DIR) / "ads";
  std::shared_ptr<services::AdServer> adServer;
  std::unique_ptr<services::ServicesServer> server;

  AdScreen() : GameScreenTest("moto-adscreen-") {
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
  ~AdScreen() override { server.reset(); }

  // Runs the game from `scene` with `script` until game time `seconds`.
  GameRun run(const std::string& name, const std::string& scene, const std::string& script, double seconds) {
    return play(name, script, seconds, "--pref npa=0 --services " + server->url() + " --scene " + scene + " --frames 3000");
  }
};

TEST_F(AdScreen, TheMenuShowsAHouseBannerAtTheTop) {
  GameRun r = run("ads-menu-banner", "Menu", "", 3.0);
  REQUIRE_SCREEN(r);
  const Picture& shot = r.shot;
  // The banner is 320x50 at the top centre; it shows one of the house banners, scaled down by two.
  const auto drawn = shot.mean(shot.w / 2 - 150, 4, shot.w / 2 - 100, 20);
  float best = 1;
  for (const char* id : {"bikes-banner", "workshop-banner"}) {
    Picture creative;
    ASSERT_TRUE(creative.load((ads / "creatives" / (std::string(id) + ".png")).string()));
    best = std::min(best, drawn.distance(creative.mean(20, 8, 120, 40)));
  }
  EXPECT_LT(best, 0.08f) << "the top of the menu doesn't show a house banner";
  EXPECT_GE(adServer->count("moto-banner", "impression"), 1);
}

TEST_F(AdScreen, TheRewardButtonPlaysARewardedAdWithItsCountdown) {
  // The third bike of the quick pick is locked: its reward button asks for the ad.
  GameRun r = run("ads-rewarded-countdown", "Menu",
                  "1.0 click UI/Side/QuickPick\n1.5 click UI/QuickPick/Right\n2.0 click UI/QuickPick/Right\n"
                  "2.5 click UI/QuickPick/Reward\n",
                  5.0);
  REQUIRE_SCREEN(r);
  const Picture& shot = r.shot;
  // Full screen: the dark backdrop at the edges, the creative in the middle.
  const auto edge = shot.mean(0, shot.h - 20, 20, shot.h);
  EXPECT_LT(std::max({edge.r, edge.g, edge.b}), 0.12f) << "no full-screen backdrop";
  const auto middle = shot.mean(shot.w / 2 - 40, shot.h / 2 - 40, shot.w / 2 + 40, shot.h / 2 + 40);
  EXPECT_GT(std::max({middle.r, middle.g, middle.b}), 0.1f) << "no creative in the middle";
  EXPECT_GE(adServer->count("moto-rewarded", "impression"), 1) << r.err;
  EXPECT_EQ(adServer->count("moto-rewarded", "reward"), 0) << "the countdown hasn't run out yet";
  EXPECT_EQ(r.report["prefs"].value("IdUnlock2", -1), 0) << "the bike is unlocked as the ad is shown: " << r.report["prefs"];
}

TEST_F(AdScreen, TheFourthRespawnInTheRideShowsAnInterstitial) {
  GameRun r = run("ads-interstitial-fourth-respawn", "JogoCena",
                  "3.0 click HUD/Respawn\n3.3 click HUD/Respawn\n3.6 click HUD/Respawn\n3.9 click HUD/Respawn\n", 5.5);
  REQUIRE_SCREEN(r);
  const Picture& shot = r.shot;
  const auto edge = shot.mean(0, shot.h - 20, 20, shot.h);
  EXPECT_LT(std::max({edge.r, edge.g, edge.b}), 0.12f) << "no full-screen backdrop";
  EXPECT_EQ(adServer->count("moto-interstitial", "impression"), 1) << r.err;
  EXPECT_EQ(r.report.value("time", 0.0) > 0, true);
}

}  // namespace
