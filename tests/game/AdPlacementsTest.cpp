// The game's ad placements against moto-services on loopback.
#include <gtest/gtest.h>

#include "adsdk/BannerView.h"
#include "adsdk/FullScreenAd.h"
#include "adsdk/RewardedAd.h"
#include "engine/platform/Preferences.h"
#include "engine/platform/WindowServices.h"
#include "game/ads/AdManager.h"
#include "game/ads/AdPlacements.h"
#include "game/ads/LoadAd.h"
#include "game/ads/cairads.h"
#include "game/rider/aiaiacontrolador.h"
#include "game/rider/mlkcaido.h"
#include "tests/adsdk/AdFixture.h"

namespace moto::testing {
namespace {

using namespace moto::game;

// Runs the ad components in a world connected to a local ad server, and checks both what the
// player gets and what the server counted. The components put loaded ads into the world's shared
// AdPlacements, so a test adds a component, runs a frame, and then waits for the slot to fill
// before it shows anything. SetUp stores a consent choice and forces the network state to
// reachable, and single tests change either one. The second fixture adds a respawn button that
// counts its presses and shows a full-screen ad on some of them.
struct Placements : AdFixture {
  void SetUp() override {
    auto c = testConfig();
    c.units.push_back({"t-reward-empty", "rewarded", 0});
    startServer(c);
    makeWorld();
    world->get<Preferences>().setInt("npa", 0);
    online(true);
  }
  void online(bool on) {
    world->get<Reachability>().setOverride(on ? NetworkReachability::ReachableViaLocalAreaNetwork
                                              : NetworkReachability::NotReachable);
  }
  template <class T>
  T* add(const std::string& unit) {
    // The unit id is set after the component is added, so it has to be in place before the caller
    // runs the first frame.
    T* c = world->createObject(std::string("Ads-") + unit)->addComponent<T>();
    c->_adUnitId = unit;
    return c;
  }
  bool held() { return world->get<AdPlacements>().rewarded != nullptr; }
};

TEST_F(Placements, OfflineTheRewardComesAtOnceWithoutARoutine) {
  auto* r = add<Rewarded>("t-reward");
  frame();
  online(false);
  int granted = 0;
  r->select.addListener([&] { ++granted; });
  r->LoadAD();
  EXPECT_EQ(granted, 1);
  // The grant comes inside the LoadAD call itself, so no routine may be left that could grant a
  // second time.
  EXPECT_EQ(world->routines().countFor(r), 0u);
}

TEST_F(Placements, WithNothingToShowTheRewardComesAfterTwentyOneTriesAndANewLoadStarts) {
  auto* r = add<Rewarded>("t-reward-empty");
  frame();
  // Waits until the first load has come back empty, so that LoadAD starts with no ad held and none
  // on its way.
  ASSERT_TRUE(frameUntil([&] { return server->count("t-reward-empty", "no_fill") == 1; }));
  int granted = 0;
  r->select.addListener([&] { ++granted; });
  r->LoadAD();
  // The grant has to fall between 1.9 and 2.2 seconds after LoadAD; the two checks bracket it from
  // both sides.
  frames(1.9f);
  EXPECT_EQ(granted, 0) << "still trying";
  frames(0.3f);
  EXPECT_EQ(granted, 1);
  // The first request came from the component's own start, so a count of 2 means that LoadAD asked
  // once more after giving up.
  EXPECT_TRUE(frameUntil([&] { return server->count("t-reward-empty", "request") == 2; }));
}

TEST_F(Placements, TheRewardComesWhenTheAdIsShownAndAVoidShowLeavesNothingForTheNext) {
  auto* r = add<Rewarded>("t-reward");
  frame();
  ASSERT_TRUE(frameUntil([&] { return held(); }));
  int granted = 0;
  r->select.addListener([&] { ++granted; });
  r->LoadAD();
  EXPECT_EQ(granted, 1) << "granted as it is shown, not when watched";
  EXPECT_TRUE(world->get<ads::MobileAds>().fullScreenShowing());
  world->get<ads::MobileAds>().closeFullScreen();
  ASSERT_TRUE(frameUntil([&] { return held(); })) << "a new ad after the LoadAD cycle";

  // Shows the reloaded ad without granting anything and uses it up. The LoadAD that follows finds
  // nothing to show, so granted stays at 1 until its tries run out, and reaches 2 after the 2.2
  // seconds.
  r->ShowRewardedAdVoid();
  world->get<ads::MobileAds>().closeFullScreen();
  r->LoadAD();
  EXPECT_EQ(granted, 1) << "the used ad can't be shown again";
  frames(2.2f);
  EXPECT_EQ(granted, 2);
}

TEST_F(Placements, TwoInterstitialComponentsLoadOnce) {
  add<Interstial>("t-inter");
  add<Interstial>("t-inter");
  frame();
  ASSERT_TRUE(frameUntil([&] { return world->get<AdPlacements>().interstitial != nullptr; }));
  // Leaves time for a second request to reach the server, which would otherwise arrive after the
  // count was read.
  frames(0.2f);
  EXPECT_EQ(server->count("t-inter", "request"), 1);
}

TEST_F(Placements, ShowBannerReplacesTheBannerShown) {
  GameObject* g = world->createObject("Ads");
  auto* b = g->addComponent<Banner>();
  b->bannerId = "t-banner";
  auto* m = g->addComponent<AdManager>();
  m->BannerST = b;
  frame();
  ASSERT_TRUE(frameUntil([&] { return b->bannerView && b->bannerView->loaded(); }));
  // Copied out as a string because ShowBanner replaces the view it comes from.
  const std::string first = b->bannerView->GetResponseInfo().responseId;
  m->ShowBanner();
  ASSERT_TRUE(frameUntil([&] { return b->bannerView && b->bannerView->loaded(); }));
  EXPECT_NE(b->bannerView->GetResponseInfo().responseId, first) << "a new banner view with a new ad";
  frame();
  EXPECT_EQ(world->get<ads::MobileAds>().overlayRoot().transform().children().size(), 1u) << "one banner, not two";
  m->HideBanner();
  EXPECT_FALSE(b->bannerView);
  EXPECT_EQ(server->count("t-banner", "request"), 2);
}

TEST_F(Placements, AnAppOpenAdShowsOnReturnOnlyWithinFourHoursOfLoading) {
  auto t0 = std::chrono::system_clock::now();
  // Shared, because the world keeps the lambda below and outlives this test's local variables.
  auto clock = std::make_shared<std::chrono::system_clock::time_point>(t0);
  world->get<AdPlacements>().now = [clock] { return *clock; };
  add<LoadAd>("t-open");
  frame();
  ASSERT_TRUE(frameUntil([&] { return world->get<AdPlacements>().appOpen != nullptr; }));
  // Time moves while the focus is away, so the age of the ad is judged on return.
  auto away = [&](std::chrono::minutes m) {
    world->setFocus(false);
    frame();
    *clock += m;
    world->setFocus(true);
    frame();
  };
  // Exactly 240 minutes is already too old: the limit itself is excluded.
  away(std::chrono::minutes(4 * 60));
  EXPECT_FALSE(world->get<ads::MobileAds>().fullScreenShowing()) << "four hours old: not shown";

  // Loading again gives a fresh four hours.
  world->findObjectOfType<LoadAd>()->LoadAppOpenAd();
  ASSERT_TRUE(frameUntil([&] { return world->get<AdPlacements>().appOpen != nullptr; }));
  // The clock now stands 479 minutes after t0, but this ad was loaded at minute 240, so its age is
  // 239 and it may show.
  away(std::chrono::minutes(239));
  EXPECT_TRUE(world->get<ads::MobileAds>().fullScreenShowing());
  EXPECT_EQ(world->get<ads::MobileAds>().showing()->format(), ads::AdFormat::AppOpen);
}

TEST_F(Placements, NoAdIsAskedForBeforeAConsentChoiceAndARefusalAsksWithoutTheId) {
  // The stored choice is -1 for none made, 0 as set by the fixture, and 1 for a refusal, which
  // still allows ads but sends no player id.
  world->get<Preferences>().setInt("npa", -1);
  add<Interstial>("t-inter");
  frames(0.5f);
  EXPECT_EQ(server->count("t-inter", "request"), 0);
  world->get<Preferences>().setInt("npa", 1);
  world->findObjectOfType<Interstial>()->LoadInterstitialAd();
  ASSERT_TRUE(frameUntil([&] { return server->count("t-inter", "fill") == 1; }));
  EXPECT_EQ(server->servesWithPlayer(), 0);
}

struct RespawnAds : Placements {
  cairads* button = nullptr;
  std::vector<std::string> lines;
  void SetUp() override {
    // The base set-up has to come first, since it makes the world that the lines below use.
    Placements::SetUp();
    world->log().addSink([this](LogLevel, const std::string& l) { lines.push_back(l); });
    add<Interstial>("t-inter");
    add<Rewarded>("t-reward");
    button = world->createObject("Respawn")->addComponent<cairads>();
    frame();
    button->mac = world->createObject("Rider")->addComponent<aiaiacontrolador>();
    // Both ads must be ready before a test counts respawns, or a press that should show one would
    // find nothing.
    ASSERT_TRUE(frameUntil([&] {
      auto& p = world->get<AdPlacements>();
      return p.interstitial && p.rewarded;
    }));
  }
  // The full-screen ad now up, closed again; none: an empty text.
  std::string closeShown() {
    auto& sdk = world->get<ads::MobileAds>();
    auto ad = sdk.showing();
    if (!ad) return "";
    sdk.closeFullScreen();
    return ads::formatName(ad->format());
  }
  bool said(const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
};

TEST_F(RespawnAds, AnInterstitialOnTheFourthRespawnAndARewardedAdOnTheEighth) {
  std::vector<std::string> shown;
  for (int i = 1; i <= 8; ++i) {
    button->RespawnPlayer();
    // Closes whatever this press put up, so that each entry belongs to one press and no ad stays
    // open for the next.
    shown.push_back(closeShown());
    // The interstitial is loaded again after it closes.
    if (i == 4) {
      ASSERT_TRUE(frameUntil([&] { return world->get<AdPlacements>().interstitial != nullptr; }));
    }
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"", "", "", "interstitial", "", "", "", "rewarded"}));
  // The eighth press ends the cycle and the count starts again from 0.
  EXPECT_EQ(button->respawnCount, 0);
  EXPECT_TRUE(said("Respawn chamado 4 vezes."));
  EXPECT_TRUE(said("Respawn chamado 8 vezes."));
  EXPECT_EQ(server->count("t-reward", "reward"), 0) << "the respawn's rewarded ad grants nothing";
}

TEST_F(RespawnAds, ResettingTheCountPutsTheNextInterstitialFourRespawnsLater) {
  for (int i = 0; i < 3; ++i) button->RespawnPlayer();
  // Without the reset these six presses would pass the fourth and show an interstitial; with it,
  // the last three count only as 1 to 3.
  button->zeraRespawn();
  for (int i = 0; i < 3; ++i) button->RespawnPlayer();
  EXPECT_EQ(closeShown(), "");
  button->RespawnPlayer();
  EXPECT_EQ(closeShown(), "interstitial");
}

TEST_F(RespawnAds, WithNoAdReadyTheRiderIsStillPutBackAndCounted) {
  world->get<AdPlacements>().interstitial.reset();
  auto* crash = button->mac->gameObject().addComponent<mlkcaido>();
  button->mac->mlkcaido = crash;
  for (int i = 0; i < 4; ++i) {
    crash->dislodged = true;
    button->RespawnPlayer();
    EXPECT_FALSE(crash->dislodged.value()) << "respawn " << i + 1;
  }
  // The count goes on to 4 although no ad could be shown, and the log line below is the only trace
  // of the missing one.
  EXPECT_EQ(button->respawnCount, 4);
  EXPECT_TRUE(said("O anúncio intersticial ainda não está pronto."));
  EXPECT_EQ(closeShown(), "");
}

}  // namespace
}  // namespace moto::testing
