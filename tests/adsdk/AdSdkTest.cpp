// The ad SDK against a real ad server on loopback.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <thread>
#include <string>

#include "adsdk/AppStateEventNotifier.h"
#include "adsdk/BannerView.h"
#include "adsdk/InterstitialAd.h"
#include "adsdk/RewardedAd.h"
#include "engine/audio/AudioEngine.h"
#include "engine/input/Input.h"
#include "engine/input/Screen.h"
#include "engine/platform/AppServices.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "tests/adsdk/AdFixture.h"

namespace moto::testing {
namespace {

using namespace moto::ads;

// The consent-carrying request used by nearly every load here. A default-constructed AdRequest is
// refused instead, as the first case of FailedLoadsSayWhy checks.
const AdRequest kAgreed = AdRequest::fromConsentRecord(0);

// What one load came to. The callback fills in the ad or the error before it sets done, so a
// caller that polls done finds the rest in place.
template <class T>
struct Loaded {
  std::shared_ptr<T> ad;
  std::optional<AdError> error;
  bool done = false;
};

// Turns the asynchronous T::Load into a call that returns its outcome: it starts the load, runs
// frames until the callback has fired, and hands back a copy of what was recorded. The world must
// already exist, and the caller still has to check the ad, since a refused load returns normally
// with error set.
template <class T>
Loaded<T> load(AdFixture& f, const std::string& unit, AdRequest request = kAgreed) {
  // Shared with the callback, so if the wait below gives up first, a late completion still writes
  // to live memory and not to a finished stack frame.
  auto out = std::make_shared<Loaded<T>>();
  T::Load(*f.world, unit, request, [out](std::shared_ptr<T> ad, const AdError* e) {
    out->ad = ad;
    // Copied out because the callback only lends a pointer, and the result is read long after the
    // callback has returned.
    if (e) out->error = *e;
    out->done = true;
  });
  EXPECT_FALSE(out->done) << "a load completes in a later frame, never inside the call";
  EXPECT_TRUE(f.frameUntil([&] { return out->done; }));
  return *out;
}

TEST_F(AdFixture, InterstitialCoversTheGamePausesItAndGivesEverythingBack) {
  startServer(testConfig());
  makeWorld();
  world->get<AudioEngine>();
  world->get<AppServices>().setBrowserAllowed(false);
  int gameClicks = 0;
  GameObject* hud = world->createObject("HUD");
  hud->addComponent<Canvas>();
  GameObject* b = world->createObject("Button", hud);
  b->addComponent<Button>()->onClick.addListener([&] { ++gameClicks; });  // fills the screen
  auto got = load<InterstitialAd>(*this, "t-inter");
  ASSERT_TRUE(got.ad) << got.error->ToString();
  EXPECT_EQ(got.ad->GetResponseInfo().creativeId, "int");
  std::vector<std::string> events;
  got.ad->OnAdFullScreenContentOpened += [&] { events.push_back("opened"); };
  got.ad->OnAdImpressionRecorded += [&] { events.push_back("impression"); };
  got.ad->OnAdFullScreenContentClosed += [&] { events.push_back("closed"); };
  // Input arrives at the start of a frame, as the window gives it.
  std::function<void(Input&)> feed;
  // Each feed is used for one frame and then cleared, so a test step sets feed and runs a frame to
  // deliver it. The hook holds feed by reference, so frames may only run while this test's locals
  // exist.
  world->addPhaseHook(Phase::HandInput, "test", [&] {
    if (feed) feed(world->get<Input>());
    feed = nullptr;
  });
  // A click takes two frames, button down in the first and up in the second.
  auto press = [&] {
    feed = [](Input& in) {
      in.setMousePosition({20, 700});
      in.setMouseButton(0, true);
    };
    frame();
    feed = [](Input& in) { in.setMouseButton(0, false); };
    frame();
  };
  press();
  ASSERT_EQ(gameClicks, 1) << "the game's button takes presses before the ad";
  // Sets a known starting value, so that the 1 expected after closing shows the pause was undone.
  world->time().setTimeScale(1);
  ASSERT_TRUE(got.ad->CanShowAd());
  got.ad->Show();
  // No frame has run since Show, so both events, the pause and the muted audio must come about
  // inside the call itself.
  EXPECT_EQ(events, (std::vector<std::string>{"opened", "impression"}));
  EXPECT_EQ(world->time().timeScale(), 0);
  EXPECT_TRUE(world->get<AudioEngine>().paused());
  // A key held by the player doesn't reach the game under the ad, nor a press its buttons.
  feed = [](Input& in) { in.setKey(Key::W, true); };
  frame();
  EXPECT_FALSE(world->get<Input>().getKey(Key::W));
  press();
  EXPECT_EQ(gameClicks, 1) << "the press went to the game under the ad";
  // A press on the creative is its click-through, counted by the server.
  int adClicks = 0;
  got.ad->OnAdClicked += [&] { ++adClicks; };
  feed = [](Input& in) {
    in.setMousePosition({640, 400});
    in.setMouseButton(0, true);
  };
  frame();
  feed = [](Input& in) { in.setMouseButton(0, false); };
  frame();
  EXPECT_EQ(adClicks, 1);
  // The local click event is checked at once, but the server's count is polled because the report
  // takes further frames to arrive.
  EXPECT_TRUE(frameUntil([&] { return server->count("t-inter", "click") == 1; }));
  GameObject* close = world->find("AdSdk/FullScreenAd/Close");
  // Before the wait is over the control may be absent or merely inactive; either is accepted.
  ASSERT_TRUE(close == nullptr || !close->activeSelf()) << "the close control waits a few seconds";
  frames(2.1f);
  close = world->find("AdSdk/FullScreenAd/Close");
  ASSERT_NE(close, nullptr);
  // Closed from code and not by a press on the control. The closed event, the time scale and the
  // audio are then checked without another frame, so closing must restore them before it returns.
  world->get<MobileAds>().closeFullScreen();
  EXPECT_EQ(events.back(), "closed");
  EXPECT_EQ(world->time().timeScale(), 1);
  EXPECT_FALSE(world->get<AudioEngine>().paused());
  EXPECT_FALSE(got.ad->CanShowAd()) << "an ad is shown once";
  EXPECT_TRUE(frameUntil([&] { return server->count("t-inter", "impression") == 1; }));
}

// The interval holds across formats: an interstitial shown on one unit blocks a rewarded ad on
// another. Only showing is held back, so the second load must still succeed.
TEST_F(AdFixture, AFullScreenAdWaitsOutTheServersMinimumInterval) {
  auto c = testConfig();
  c.minIntervalSeconds = 3600;
  startServer(c);
  makeWorld();
  auto first = load<InterstitialAd>(*this, "t-inter");
  ASSERT_TRUE(first.ad);
  first.ad->Show();
  world->get<MobileAds>().closeFullScreen();
  // The first impression must be on the server's record before the second ad is asked for.
  ASSERT_TRUE(frameUntil([&] { return server->count("t-inter", "impression") == 1; }));
  auto next = load<RewardedAd>(*this, "t-reward");
  ASSERT_TRUE(next.ad) << "loading early is fine";
  EXPECT_FALSE(next.ad->CanShowAd()) << "showing is not, for an hour";
  std::optional<AdError> failed;
  // Attached before Show because the refusal is raised during that call; it is checked with no
  // frame in between.
  next.ad->OnAdFullScreenContentFailed += [&](AdError e) { failed = e; };
  next.ad->Show({});
  ASSERT_TRUE(failed);
  EXPECT_NE(failed->message.find("too soon"), std::string::npos);
  EXPECT_FALSE(world->get<MobileAds>().fullScreenShowing());
}

// Both ads append to the same list, so a final size of 1 also proves the first gave nothing. The
// countdown must outlast the first ad's 1.5 seconds and be over within the second's 3.2, and the
// reward comes while the ad is still open.
TEST_F(AdFixture, RewardedGrantsOnlyWhenItsCountdownRunsOut) {
  startServer(testConfig());
  makeWorld();
  std::vector<Reward> rewards;
  auto early = load<RewardedAd>(*this, "t-reward");
  ASSERT_TRUE(early.ad);
  early.ad->Show([&](const Reward& r) { rewards.push_back(r); });
  frames(1.5f);
  world->get<MobileAds>().closeFullScreen();
  EXPECT_TRUE(rewards.empty()) << "closed before the countdown ended";

  auto full = load<RewardedAd>(*this, "t-reward");
  ASSERT_TRUE(full.ad);
  full.ad->Show([&](const Reward& r) { rewards.push_back(r); });
  frames(3.2f);
  ASSERT_EQ(rewards.size(), 1u);
  EXPECT_EQ(rewards[0].Type, "coins");
  EXPECT_DOUBLE_EQ(rewards[0].Amount, 25);
  world->get<MobileAds>().closeFullScreen();
  EXPECT_TRUE(frameUntil([&] { return server->count("t-reward", "reward") == 1; }));
}

TEST_F(AdFixture, FailedLoadsSayWhy) {
  auto c = testConfig();
  c.units.push_back({"t-broken", "rewarded"});
  c.creatives.push_back({"broken", "rewarded", "broken.png"});
  // This creative fills a rewarded unit in another test; it is removed so that it can't be served
  // to t-broken in place of the damaged one.
  std::erase_if(c.creatives, [](auto& k) { return k.id == "rew"; });
  startServer(c);
  BadServer stuck(false), goesAway(true);
  makeWorld();
  struct Case {
    const char* name;
    std::string url, unit;
    AdRequest request;
    int code;
    std::string words;
  };
  const std::string ours = http->url();
  const Case cases[] = {
      {"no consent recorded", ours, "t-inter", AdRequest{}, AdError::InvalidRequest, "consent"},
      {"never fills", ours, "t-empty", kAgreed, AdError::NoFill, "No fill"},
      {"unknown unit", ours, "nope", kAgreed, AdError::InvalidRequest, "unknown ad unit"},
      {"stuck server", stuck.url(), "t-inter", kAgreed, AdError::NetworkError, "Timed out"},
      {"server goes away", goesAway.url(), "t-inter", kAgreed, AdError::NetworkError, "ad server"},
      {"offline", "", "t-inter", kAgreed, AdError::NetworkError, "offline"},
  };
  // Each case points the SDK at its own server, then needs no ad, the exact error code and a
  // telling phrase in the error's text.
  for (const Case& k : cases) {
    configure(k.url, 1);
    auto got = load<InterstitialAd>(*this, k.unit, k.request);
    ASSERT_FALSE(got.ad) << k.name;
    ASSERT_TRUE(got.error) << k.name;
    EXPECT_EQ(got.error->code, k.code) << k.name << ": " << got.error->ToString();
    EXPECT_NE(got.error->ToString().find(k.words), std::string::npos) << k.name << ": " << got.error->ToString();
  }
  // The no-consent case is the only one that pairs t-inter with the real server, so a count of
  // zero shows that it was refused before any request went out.
  EXPECT_EQ(server->count("t-inter", "request"), 0) << "nothing is asked for before a consent choice";
  // The loop leaves the SDK configured for its last case, so it is pointed back at the real
  // server.
  configure(ours, 1);
  auto broken = load<RewardedAd>(*this, "t-broken");
  ASSERT_TRUE(broken.error);
  EXPECT_EQ(broken.error->code, AdError::InvalidCreative) << broken.error->ToString();
  EXPECT_NE(broken.error->ToString().find("damaged"), std::string::npos) << broken.error->ToString();
  EXPECT_FALSE(std::filesystem::exists(dir / "cache" / "broken.png")) << "a bad creative is not cached";
}

TEST_F(AdFixture, CreativesAreCachedInTheProfileAndCheckedAgain) {
  startServer(testConfig());
  makeWorld();
  ASSERT_TRUE(load<InterstitialAd>(*this, "t-inter").ad);
  ASSERT_TRUE(load<InterstitialAd>(*this, "t-inter").ad);
  EXPECT_EQ(creativeRequests(), 1);
  const auto cached = dir / "cache" / "int.png";
  ASSERT_TRUE(std::filesystem::exists(cached));
  // The file stays in place with wrong contents, so only a check of the contents can catch it. The
  // temporary stream closes at the end of the statement, which puts the bytes on disk before the
  // next load.
  std::ofstream(cached, std::ios::trunc) << "not a picture";
  ASSERT_TRUE(load<InterstitialAd>(*this, "t-inter").ad) << "a damaged cache entry is fetched again";
  EXPECT_EQ(creativeRequests(), 2);
}

// Positions are worked out inside the safe area, with y growing downwards. Here that area runs
// from x 30 to 1000 and y 40 to 580, so a centred 320 by 50 banner has x = 30 + (970 - 320) / 2 =
// 355, and at the bottom y = 580 - 50 = 530.
TEST_F(AdFixture, BannersSitAtTheirPositionInsideTheSafeArea) {
  Screen s;
  s.width = 1000;
  s.height = 600;
  s.safeTop = 40;
  s.safeBottom = 20;
  s.safeLeft = 30;
  struct Case {
    AdPosition p;
    ScreenRect r;
  } cases[] = {{AdPosition::Top, {355, 40, 320, 50}},         {AdPosition::Bottom, {355, 530, 320, 50}},
               {AdPosition::TopLeft, {30, 40, 320, 50}},      {AdPosition::BottomRight, {680, 530, 320, 50}},
               {AdPosition::Center, {355, 285, 320, 50}}};
  for (const Case& c : cases) {
    const ScreenRect r = bannerRect(c.p, AdSize::Banner(), s);
    EXPECT_NEAR(r.x, c.r.x, 0.01) << positionName(c.p);
    EXPECT_NEAR(r.y, c.r.y, 0.01) << positionName(c.p);
    EXPECT_NEAR(r.width, c.r.width, 0.01) << positionName(c.p);
  }
  // The safe width is now 200 - 30 = 170, so the height scales to 170 * 50 / 320, about 26.56.
  s.width = 200;  // narrower than a banner: it shrinks, keeping its shape
  const ScreenRect narrow = bannerRect(AdPosition::Bottom, AdSize::Banner(), s);
  EXPECT_NEAR(narrow.width, 170, 0.01);
  EXPECT_NEAR(narrow.height, 170 * 50.0 / 320.0, 0.01);
}

TEST_F(AdFixture, BannerShowsWhenLoadedAndALoadReplacesItsAd) {
  startServer(testConfig());
  makeWorld();
  auto banner = std::make_unique<BannerView>(*world, "t-banner", AdSize::Banner(), AdPosition::Bottom);
  int loaded = 0;
  banner->OnBannerAdLoaded += [&] { ++loaded; };
  banner->LoadAd(kAgreed);
  ASSERT_TRUE(frameUntil([&] { return loaded == 1; }));
  frame();
  EXPECT_TRUE(banner->visible());
  EXPECT_NEAR(banner->rect().y + banner->rect().height, 720, 0.5) << "at the bottom of the screen";
  const std::string first = banner->GetResponseInfo().responseId;
  banner->LoadAd(kAgreed);
  ASSERT_TRUE(frameUntil([&] { return loaded == 2; }));
  EXPECT_NE(banner->GetResponseInfo().responseId, first);
  frame();
  // Counts the images in the whole world, which works because this test creates no others.
  EXPECT_EQ(world->findObjectsOfType<Image>().size(), 1u) << "one banner drawn, not two";
  banner.reset();
  frame();
  EXPECT_EQ(world->find("AdSdk/Banner"), nullptr);
  // Both ads count, the replaced one and its successor, and the reports must get through even
  // though the view is already destroyed.
  EXPECT_TRUE(frameUntil([&] { return server->count("t-banner", "impression") == 2; }));
}

// Threads of this process, as the kernel counts them.
int threadCount() {
  std::ifstream in("/proc/self/status");
  // "Threads:" is 8 characters long, and stoi skips the whitespace that follows it.
  for (std::string line; std::getline(in, line);)
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  // Without /proc each count is -1, so the test below would fail where it expects a load to add
  // threads.
  return -1;
}

TEST_F(AdFixture, AnIdleSdkStartsNoThreadAndItsFirstLoadStillCompletes) {
  startServer(testConfig());
  // Taken after the server has started, so that its threads belong to the baseline.
  const int before = threadCount();
  makeWorld();
  world->get<MobileAds>();
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_EQ(threadCount(), before) << "nothing loads yet";
  auto got = load<RewardedAd>(*this, "t-reward");
  ASSERT_TRUE(got.ad) << got.error->ToString();
  EXPECT_EQ(got.ad->GetResponseInfo().creativeId, "rew");
  EXPECT_GT(threadCount(), before);
  // The loaded ad is still held here, so an ad the game keeps must not keep a worker running.
  world.reset();
  EXPECT_EQ(threadCount(), before) << "the workers are joined with the World";
}

TEST_F(AdFixture, ALoadsCompletionIsReleasedOnTheMainThreadOnceItHasRun) {
  startServer(testConfig());
  BadServer stuck(false);
  makeWorld();
  // Records the thread that destroys it. The result sits in a separate shared optional, because
  // the Mark itself is gone by the time it is read.
  struct Mark {
    std::shared_ptr<std::optional<std::thread::id>> releasedOn;
    ~Mark() {
      if (releasedOn) *releasedOn = std::this_thread::get_id();
    }
  };
  // A fill, a refusal, and a load that times out while its worker still waits
  // on a stuck server (and holds the request).
  const struct {
    std::string url, unit;
  } cases[] = {{http->url(), "t-reward"}, {http->url(), "t-empty"}, {stuck.url(), "t-reward"}};
  for (const auto& [url, unit] : cases) {
    configure(url, 0.5f);
    auto releasedOn = std::make_shared<std::optional<std::thread::id>>();
    bool done = false;
    {
      // The inner scope drops the test's own reference, leaving the callback's capture as the last
      // one. The Mark therefore dies exactly when the SDK lets go of the callback.
      auto mark = std::make_shared<Mark>();
      mark->releasedOn = releasedOn;
      RewardedAd::Load(*world, unit, kAgreed, [mark, &done](std::shared_ptr<RewardedAd>, const AdError*) { done = true; });
    }
    ASSERT_TRUE(frameUntil([&] { return done; })) << unit;
    // Checked as soon as done is seen, with no extra frame, so the callback can't linger until a
    // later one.
    ASSERT_TRUE(releasedOn->has_value()) << unit << ": the game's captures outlive their completion";
    EXPECT_EQ(**releasedOn, std::this_thread::get_id()) << unit;
  }
}

// Only changes are reported: the first focused frame raises nothing, and two frames without focus
// raise a single Background.
TEST_F(AdFixture, AppStateFollowsTheWindowFocus) {
  makeWorld();
  std::vector<AppState> seen;
  world->get<AppStateEventNotifier>().AppStateChanged += [&](AppState s) { seen.push_back(s); };
  frame();
  world->setFocus(false);
  frame();
  frame();
  world->setFocus(true);
  frame();
  EXPECT_EQ(seen, (std::vector<AppState>{AppState::Background, AppState::Foreground}));
}

}  // namespace
}  // namespace moto::testing
