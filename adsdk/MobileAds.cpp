/*
 * Runs the ads of one World from request to close. load() records a Pending, a worker runs
 * fetchAd() for the fill and its picture, and the result is posted to the main thread, where
 * finish() makes the sprite and calls the game. tick() runs from a phase hook: it fails overdue
 * loads and drives the ad that present() put up, until closeShown() gives the game back its time
 * and sound. Impl's state belongs to the main thread; a load's job carries copies and reaches that
 * state through a posted job that first checks the alive token.
 */
#include "adsdk/MobileAds.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "adsdk/AdPhases.h"
#include "adsdk/CreativeCheck.h"
#include "adsdk/FullScreenAd.h"
#include "engine/audio/AudioEngine.h"
#include "engine/input/Input.h"
#include "engine/input/Screen.h"
#include "engine/platform/AppServices.h"
#include "engine/platform/WindowServices.h"
#include "engine/scene/World.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Sprite.h"
#include "engine/ui/Text.h"

namespace moto::ads {

namespace fs = std::filesystem;

namespace {

// Runs the SDK's blocking calls off the main thread. The threads start with
// the first call: most Worlds (tests, servers, the menu before consent) never
// load an ad, and starting and joining them is most of what an idle SDK costs.
// A page has no threads, and its transport does not block: there a job runs
// at once, on the main thread.
#ifdef __EMSCRIPTEN__
class Workers {
 public:
  explicit Workers(int) {}
  void push(const std::function<void()>& job) { job(); }
};
#else
class Workers {
 public:
  explicit Workers(int n) : count_(n) {}
  // Waits for the jobs already running. stop_ is set under the lock: otherwise a worker that has
  // just found nothing to do could miss the notification and sleep on, and the join would hang.
  ~Workers() {
    {
      std::lock_guard lock(m_);
      stop_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
  }
  // The first push starts all the threads, which wait for the lock held here; later pushes find
  // the number reached and only queue.
  void push(std::function<void()> job) {
    {
      std::lock_guard lock(m_);
      jobs_.push_back(std::move(job));
      while (threads_.size() < static_cast<size_t>(count_)) threads_.emplace_back([this] { run(); });
    }
    cv_.notify_one();
  }

 private:
  void run() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
        if (stop_) return;  // what is queued is dropped: nobody waits for it any more
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  int count_;
  bool stop_ = false;
};
#endif

struct LoadResult {
  std::optional<AdError> error;
  Fill fill;
  CreativeImage image;
};

bool readFile(const fs::path& p, std::vector<uint8_t>& out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), {});
  return static_cast<bool>(in) || in.eof();
}

// The whole load: the fill, then the creative from the cache or the server.
// On the desktop it runs on a worker, straight through; in the browser a step
// per answer of the page's fetch, on the main thread. `done` runs once.
void fetchAd(const std::shared_ptr<AdTransport>& transport, const FillRequest& request, float timeout,
             const std::string& cacheDir, std::function<void(LoadResult)> done) {
  // Captured by value: in the browser the answer comes after fetchAd() has returned, when its
  // reference parameters may be gone.
  transport->fill(request, timeout, [transport, request, timeout, cacheDir, done](TransportStatus st, Fill fill) {
    LoadResult r;
    r.fill = std::move(fill);
    if (!st.ok()) {
      r.error = AdError{st.code, st.error};
      return done(std::move(r));
    }
    if (!r.fill.filled) {
      r.error = AdError{AdError::NoFill, "No fill: " + r.fill.noFillReason};
      return done(std::move(r));
    }
    // The id comes from the server and becomes a file name below, so it is checked before a path
    // is built.
    if (!isCacheableCreativeId(r.fill.creativeId)) {
      r.error = AdError{AdError::InvalidCreative, "the ad server named its creative '" + r.fill.creativeId +
                                                      "', which is not a usable creative id"};
      return done(std::move(r));
    }
    fs::path cached;
    if (!cacheDir.empty()) {
      cached = fs::path(cacheDir) / (r.fill.creativeId + ".png");
      std::vector<uint8_t> bytes;
      if (readFile(cached, bytes)) {
        // An empty string means accepted. A cached file goes through the same check as a download,
        // against the size in this fill, and then ends the load without a second request.
        if (checkCreative(bytes, request.format, r.fill.width, r.fill.height, r.image).empty()) return done(std::move(r));
        std::error_code ec;
        fs::remove(cached, ec);  // damaged or changed: fetched again below
      }
    }
    auto result = std::make_shared<LoadResult>(std::move(r));
    const std::string url = result->fill.creativeUrl;
    transport->creative(url, timeout, kMaxCreativeBytes, [result, request, cached, done](TransportStatus st, CreativeBytes got) {
      LoadResult& r = *result;
      if (!st.ok()) {
        r.error = AdError{st.code, st.error};
        return done(std::move(r));
      }
      if (std::string why = checkCreative(got.bytes, request.format, r.fill.width, r.fill.height, r.image); !why.empty()) {
        r.error = AdError{AdError::InvalidCreative, "Invalid creative: " + why};
        return done(std::move(r));
      }
      if (!cached.empty()) {
        std::error_code ec;
        fs::create_directories(cached.parent_path(), ec);
        // Written under another name and renamed afterwards, so a program that ends in mid-write
        // leaves no half picture where readFile() looks. The inner braces close the stream, and so
        // flush it, before the rename.
        const fs::path tmp = cached.string() + ".part";
        {
          std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
          out.write(reinterpret_cast<const char*>(got.bytes.data()), static_cast<std::streamsize>(got.bytes.size()));
        }
        fs::rename(tmp, cached, ec);  // a cache that can't be written only costs a download next time
        if (ec) fs::remove(tmp, ec);
      }
      done(std::move(r));
    });
  });
}

// Places an object of the SDK's canvas (one unit = one pixel) at a screen
// rectangle given from the top left.
void placePx(GameObject& g, const ScreenRect& r, float screenHeight) {
  auto* rt = g.getComponent<RectTransform>();
  if (!rt) rt = g.addComponent<RectTransform>();
  rt->anchorMin = rt->anchorMax = rt->pivot = Vector2{0, 0};
  // Screen rectangles count y down from the top, the canvas up from the bottom: on a screen 1080
  // high, y 8 and height 70 put the lower edge at 1080 - 8 - 70 = 1002.
  rt->anchoredPosition = Vector2{r.x, screenHeight - r.y - r.height};
  rt->sizeDelta = Vector2{r.width, r.height};
}

// The largest rectangle of shape w by h, centred in the area; it enlarges as well as shrinks. For
// 720 by 1280 in 1000 by 500, s is min(1.389, 0.391), giving about 281 by 500 with 359 free on
// each side. w and h must not be zero.
ScreenRect fitInside(const ScreenRect& area, float w, float h) {
  const float s = std::min(area.width / w, area.height / h);
  return {area.x + (area.width - w * s) * 0.5f, area.y + (area.height - h * s) * 0.5f, w * s, h * s};
}

}  // namespace

double adWallClock() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct MobileAds::Impl {
  explicit Impl(MobileAds& o) : owner(o), world(o.world_) {}

  // One load awaiting its answer, shared by the pending list and the job working on it. finished
  // settles the race between answer and time-out: whichever reaches finish() first wins, and the
  // other is ignored.
  struct Pending {
    std::string adUnitId;
    LoadDone done;
    double deadline = 0;
    bool finished = false;
  };

  // The full-screen ad up now and its controls.
  struct Shown {
    std::shared_ptr<FullScreenAd> ad;
    std::shared_ptr<Sprite> sprite;  // the ad may be destroyed while it is up
    std::function<void(const Reward&)> onReward;
    Ref<GameObject> root, close, countdown;
    double elapsed = 0;
    bool rewarded = false;
    float savedTimeScale = 1;
  };

  MobileAds& owner;
  World& world;
  std::shared_ptr<AdTransport> transport;
  // A life token whose value is not used: posted jobs and button listeners hold weak pointers to
  // it and do nothing once Impl is gone.
  std::shared_ptr<int> alive = std::make_shared<int>(0);
  std::vector<std::shared_ptr<Pending>> pending;
  std::optional<Shown> shown;
  Ref<GameObject> overlay;
  int hook = 0;
  std::unique_ptr<Workers> workers;  // last member: joined first

  // Ends a load once, with either an ad or an error. Pass a pointer held outside pending, because
  // the erase drops that list's copy while p is still in use.
  void finish(const std::shared_ptr<Pending>& p, LoadResult r) {
    if (p->finished) return;  // timed out already
    p->finished = true;
    std::erase(pending, p);
    // The completion holds the game's captures: it runs and is released here,
    // on the main thread, whichever thread lets go of the request last.
    LoadDone done = std::move(p->done);
    p->done = nullptr;
    if (r.error) {
      done(std::nullopt, r.error);
      return;
    }
    LoadedAd ad;
    ad.fill = std::move(r.fill);
    ad.showAfter = wallClock() + ad.fill.showAfterSeconds;
    ad.sprite = std::make_shared<Sprite>("ad:" + ad.fill.creativeId, r.image.width, r.image.height,
                                         std::move(r.image.rgba));
    done(std::move(ad), std::nullopt);
  }

  static double wallClock() { return adWallClock(); }

  void tick() {
    const double now = wallClock();
    // A copy, because finish() erases from pending and the game's completion may start a load that
    // appends to it.
    auto overdue = pending;
    for (auto& p : overdue)
      if (!p->finished && now >= p->deadline) {
        LoadResult r;
        r.error = AdError{AdError::NetworkError,
                          "Timed out: the ad server gave no ad for unit '" + p->adUnitId + "' within " +
                              std::to_string(static_cast<int>(owner.config_.loadTimeoutSeconds + 0.5f)) + " s"};
        finish(p, std::move(r));
      }
    if (shown) tickShown();
  }

  void tickShown() {
    Shown& s = *shown;
    // Unscaled, because present() set the time scale to 0 and scaled time would leave the
    // countdown standing.
    s.elapsed += world.time().unscaledDeltaTime();
    // The game gets no keys or gamepad under a full-screen ad; pointers stop at its backdrop.
    Input& in = world.get<Input>();
    for (int k = 0; k < static_cast<int>(Key::Count); ++k)
      if (in.getKey(static_cast<Key>(k))) in.setKey(static_cast<Key>(k), false);
    for (int b = 0; b < static_cast<int>(GamepadButton::Count); ++b)
      if (in.gamepadButton(static_cast<GamepadButton>(b))) in.setGamepadButton(static_cast<GamepadButton>(b), false);
    for (int a = 0; a < static_cast<int>(GamepadAxis::Count); ++a) in.setGamepadAxis(static_cast<GamepadAxis>(a), 0);

    const Fill& f = s.ad->loaded().fill;
    const bool rewarded = s.ad->format() == AdFormat::Rewarded;
    // The flag is set before the callback, so the reward goes out once however many frames follow.
    // With rewardSeconds 15, an ad closed at 12 s never gets here.
    if (rewarded && !s.rewarded && s.elapsed >= f.rewardSeconds) {
      s.rewarded = true;
      owner.report(f.responseId, AdReportKind::Reward);
      if (s.onReward) s.onReward(f.reward);
    }
    if (!shown) return;  // the reward handler closed it
    // An earned reward brings the close control up even before closeAfterSeconds. If
    // closeAfterSeconds is the shorter of the two, the player can close first and go without the
    // reward.
    if (s.close && !s.close->activeSelf() && (s.elapsed >= f.closeAfterSeconds || s.rewarded)) s.close->setActive(true);
    if (auto* t = s.countdown ? s.countdown->getComponent<Text>() : nullptr) {
      // Adding 0.999 before the cut to a whole number rounds the remaining time up: 4.2 s left
      // reads 5.
      if (rewarded)
        t->setText(s.rewarded ? "Reward earned" : "Reward in " + std::to_string(static_cast<int>(f.rewardSeconds - s.elapsed + 0.999)) + " s");
      else if (s.elapsed < f.closeAfterSeconds)
        t->setText("Close in " + std::to_string(static_cast<int>(f.closeAfterSeconds - s.elapsed + 0.999)));
      else
        t->setText("");
    }
    layoutShown();
  }

  void layoutShown() {
    if (!shown || !shown->root) return;
    const Screen& sc = world.get<Screen>();
    const float W = static_cast<float>(sc.width), H = static_cast<float>(sc.height);
    const ScreenRect safe{sc.safeLeft, sc.safeTop, W - sc.safeLeft - sc.safeRight, H - sc.safeTop - sc.safeBottom};
    GameObject& root = *shown->root;
    placePx(root, {0, 0, W, H}, H);
    // The top strip for label, countdown and close control: 86.4 pixels on a screen 1080 high, but
    // 48 on one of 500, where 8% would be only 40.
    const float bar = std::max(48.0f, H * 0.08f);
    const Sprite& sprite = *shown->sprite;
    const ScreenRect area{safe.x + 16, safe.y + bar, safe.width - 32, safe.height - bar - 16};
    const ScreenRect creative = fitInside(area, static_cast<float>(sprite.width()), static_cast<float>(sprite.height()));
    if (GameObject* c = root.transform().find("Creative") ? &root.transform().find("Creative")->gameObject() : nullptr)
      placePx(*c, {creative.x, creative.y - 0, creative.width, creative.height}, H);
    // Finds children by name, so the names here must match those present() gives; one that is not
    // found is skipped.
    auto at = [&](const char* name, const ScreenRect& r) {
      if (Transform* t = root.transform().find(name)) placePx(t->gameObject(), r, H);
    };
    at("Label", {safe.x + 16, safe.y + 8, 80, bar - 16});
    at("Countdown", {safe.x + safe.width * 0.25f, safe.y + 8, safe.width * 0.5f, bar - 16});
    at("Close", {safe.x + safe.width - bar - 8, safe.y + 4, bar, bar - 8});
  }

  GameObject& overlayRoot() {
    if (overlay) return *overlay;
    GameObject* g = world.createObject("AdSdk");
    g->keepAcrossScenes();
    auto* c = g->addComponent<Canvas>();
    // Without scaling one canvas unit is one pixel, as placePx() needs.
    c->scaleWithScreenSize = false;
    c->scaleFactor = 1;
    c->sortingOrder = 30000;  // over every canvas of the game
    overlay = g;
    return *g;
  }

  // Call it only with no ad up, as MobileAds::present() does: a second call would overwrite shown,
  // and with it the first ad's controls and saved time scale.
  void present(const std::shared_ptr<FullScreenAd>& ad, std::function<void(const Reward&)> onReward) {
    Shown s;
    s.ad = ad;
    s.sprite = ad->loaded().sprite;
    s.onReward = std::move(onReward);
    GameObject& top = overlayRoot();
    GameObject* root = world.createObject("FullScreenAd", &top);
    auto* backdrop = root->addComponent<Image>();
    backdrop->color = Color{0.04f, 0.04f, 0.06f, 0.96f};  // takes every press: nothing reaches the game
    GameObject* creative = world.createObject("Creative", root);
    creative->addComponent<Image>()->sprite = s.sprite;
    if (!ad->loaded().fill.clickUrl.empty()) {
      GameObject* click = world.createObject("Click", creative);
      auto* b = click->addComponent<Button>();
      b->showBackground = false;
      std::weak_ptr<int> a = alive;
      // The button belongs to the World, not to Impl, hence the token. The local pointer keeps the
      // ad alive if a handler closes it during the event.
      b->onClick.addListener([this, a] {
        if (a.lock() && shown) {
          auto ad = shown->ad;
          owner.click(ad->loaded().fill);
          ad->OnAdClicked.Invoke();
        }
      });
    }
    GameObject* label = world.createObject("Label", root);
    auto* lt = label->addComponent<Text>();
    lt->text = "Ad";
    lt->bold = true;
    lt->fontSize = 24;
    lt->alignment = "MiddleLeft";
    lt->color = Color{1, 0.85f, 0.3f, 1};
    GameObject* countdown = world.createObject("Countdown", root);
    auto* ct = countdown->addComponent<Text>();
    ct->fontSize = 26;
    GameObject* close = world.createObject("Close", root);
    auto* cb = close->addComponent<Button>();
    cb->text = "X";
    cb->textSize = 30;
    std::weak_ptr<int> a = alive;
    cb->onClick.addListener([this, a] {
      if (a.lock()) closeShown();
    });
    close->setActive(false);
    s.root = root;
    s.close = close;
    s.countdown = countdown;
    // Read before the scale is set to 0 below; the other way round, closeShown() would restore 0
    // and the game would stay frozen.
    s.savedTimeScale = world.time().timeScale();
    shown = std::move(s);
    world.time().setTimeScale(0);
    world.get<AudioEngine>().setPaused(true);
    layoutShown();
    const Fill& f = ad->loaded().fill;
    ad->OnAdFullScreenContentOpened.Invoke();
    owner.report(f.responseId, AdReportKind::Impression);
    ad->OnAdImpressionRecorded.Invoke();
    if (f.valueMicros > 0) ad->OnAdPaid.Invoke(AdValue{f.valueMicros, "USD"});
  }

  void closeShown() {
    if (!shown) return;
    // The state is moved out and cleared, and time and sound are restored, before the event is
    // raised. So a handler can put up another ad at once, and that one saves the right time scale.
    Shown s = std::move(*shown);
    shown.reset();
    if (s.root) world.destroy(s.root.get());
    world.time().setTimeScale(s.savedTimeScale);
    world.get<AudioEngine>().setPaused(false);
    s.ad->OnAdFullScreenContentClosed.Invoke();
  }
};

MobileAds::MobileAds(World& world) : world_(world), impl_(std::make_unique<Impl>(*this)) {
  impl_->workers = std::make_unique<Workers>(2);
  // After the interface has taken this frame's presses, before the game reads its input.
  impl_->hook = world_.addPhaseHook(kAdsPhase, "MobileAds", [this] { impl_->tick(); });
}

// The order matters: first no more tick(), then cancel() on the transport, then the join, which
// waits for any call still running. Impl stays whole until then, so a job that ends meanwhile can
// still check its token.
MobileAds::~MobileAds() {
  world_.removePhaseHook(impl_->hook);
  if (impl_->transport) impl_->transport->cancel();
  impl_->workers.reset();
}

// A transport given in the config wins over the address. With neither, or when the HTTP one can't
// be made, transport is null and load() reports an error instead of asking.
void MobileAds::configure(AdSdkConfig config) {
  config_ = std::move(config);
  impl_->transport = config_.transport;
  if (!impl_->transport && !config_.serverUrl.empty()) {
    std::string error;
    impl_->transport = makeHttpAdTransport(config_.serverUrl, error);
    if (!impl_->transport) world_.log().error("Ads: " + error);
  }
}

// The status is taken now and delivered later, so a configure() in between does not show in it.
// Without a server done still runs, with ready false.
void MobileAds::Initialize(std::function<void(const InitializationStatus&)> done) {
  InitializationStatus st;
  st.ready = impl_->transport != nullptr;
  st.description = st.ready ? "ad server " + (config_.serverUrl.empty() ? std::string("set") : config_.serverUrl)
                            : "no ad server: ads are off";
  initialized_ = true;
  std::weak_ptr<int> a = impl_->alive;
  world_.post([a, st, done = std::move(done)] {
    if (a.lock() && done) done(st);
  });
}

void MobileAds::load(const std::string& adUnitId, AdFormat format, const AdRequest& request, LoadDone done) {
  auto p = std::make_shared<Impl::Pending>();
  p->adUnitId = adUnitId;
  p->done = std::move(done);
  // The clock starts here, not when a worker takes the job: with two workers busy, a third load
  // spends part of its time-out in the queue.
  p->deadline = Impl::wallClock() + config_.loadTimeoutSeconds;
  std::weak_ptr<int> a = impl_->alive;
  // Failures known at once are posted too, so done does not run inside load(). Until then they sit
  // in pending, and loadsInFlight() counts them.
  auto failLater = [this, a, p](AdError e) {
    impl_->pending.push_back(p);
    world_.post([this, a, p, e] {
      if (!a.lock()) return;
      LoadResult r;
      r.error = e;
      impl_->finish(p, std::move(r));
    });
  };
  if (request.consent == AdConsent::Unknown) {
    failLater({AdError::InvalidRequest, "No consent choice is recorded: no ad is requested before the player chooses"});
    return;
  }
  if (adUnitId.empty()) {
    failLater({AdError::InvalidRequest, "the ad unit id is empty"});
    return;
  }
  if (!impl_->transport) {
    failLater({AdError::NetworkError, "No ad server is set: the game is playing offline"});
    return;
  }
  FillRequest fr;
  fr.adUnitId = adUnitId;
  fr.format = format;
  fr.consent = request.consent;
  if (request.consent == AdConsent::Personalised) fr.playerId = config_.playerId;
  impl_->pending.push_back(p);
  // Copies for the job, so a configure() on the main thread neither races with it nor changes a
  // load under way.
  auto transport = impl_->transport;
  const float timeout = config_.loadTimeoutSeconds;
  const std::string cacheDir = config_.cacheDir;
  World* w = &world_;
  impl_->workers->push([this, w, a, p, transport, fr, timeout, cacheDir] {
    fetchAd(transport, fr, timeout, cacheDir, [this, w, a, p](LoadResult r) {
      // Checked before w is touched and again in the posted job, since MobileAds may be destroyed
      // between the post and its turn.
      if (!a.lock()) return;
      w->post([this, a, p, r = std::move(r)]() mutable {
        if (a.lock()) impl_->finish(p, std::move(r));
      });
    });
  });
}

void MobileAds::report(const std::string& responseId, AdReportKind kind) {
  if (!impl_->transport || responseId.empty()) return;
  auto transport = impl_->transport;
  const float timeout = config_.loadTimeoutSeconds;
  impl_->workers->push([transport, responseId, kind, timeout] { transport->report(responseId, kind, timeout); });
}

bool MobileAds::present(const std::shared_ptr<FullScreenAd>& ad, std::function<void(const Reward&)> onReward) {
  if (impl_->shown) return false;
  impl_->present(ad, std::move(onReward));
  return true;
}

bool MobileAds::fullScreenShowing() const { return impl_->shown.has_value(); }
std::shared_ptr<FullScreenAd> MobileAds::showing() const { return impl_->shown ? impl_->shown->ad : nullptr; }
void MobileAds::closeFullScreen() { impl_->closeShown(); }
GameObject& MobileAds::overlayRoot() { return impl_->overlayRoot(); }
bool MobileAds::hasServer() const { return impl_->transport != nullptr; }
int MobileAds::loadsInFlight() const { return static_cast<int>(impl_->pending.size()); }

void MobileAds::click(const Fill& fill) {
  // Reported first, so a click whose address is then refused still counts.
  report(fill.responseId, AdReportKind::Click);
  std::string why;
  if (!isOpenableUrl(fill.clickUrl, &why)) {
    world_.log().error("Ads: the ad's click address is not opened: " + why);
    return;
  }
  world_.get<AppServices>().openURL(fill.clickUrl);
}

// Takes the stored id only if it is 32 bytes long and passes the id check; anything else is
// replaced by a new one. If the file can't be written the id is still returned, but the next call
// makes another.
std::string loadOrCreateInstallId(const std::string& dir) {
  const fs::path p = fs::path(dir) / "ad-install-id";
  std::vector<uint8_t> bytes;
  if (readFile(p, bytes) && bytes.size() == 32) {
    std::string id(bytes.begin(), bytes.end());
    if (isCacheableCreativeId(id)) return id;
  }
  std::random_device rd;
  static const char* hex = "0123456789abcdef";
  std::string id;
  for (int i = 0; i < 32; ++i) id += hex[rd() % 16];
  std::error_code ec;
  fs::create_directories(dir, ec);
  std::ofstream(p, std::ios::trunc) << id;
  return id;
}

}  // namespace moto::ads
