/*
 * Loads and shows the game's banner, interstitial, rewarded and app-open ads. The banner belongs
 * to its component and goes with it, while the other three are kept in the World's AdPlacements
 * and outlast the component that asked for them. A load checks for a server, builds its request
 * from the stored consent choice and, when the ad arrives, stores it and wires its events.
 * Interstitial and rewarded loads share one template driven by a small table; the app-open loader
 * takes the same steps by hand and adds an expiry time.
 */
#include "game/ads/AdPlacements.h"

#include <cstdio>

#include "adsdk/AppOpenAd.h"
#include "adsdk/AppStateEventNotifier.h"
#include "adsdk/BannerView.h"
#include "adsdk/InterstitialAd.h"
#include "adsdk/MobileAds.h"
#include "adsdk/RewardedAd.h"
#include "engine/platform/AppServices.h"
#include "engine/platform/Preferences.h"
#include "engine/scene/World.h"
#include "game/ads/AdManager.h"
#include "game/ads/Banner.h"
#include "game/ads/Interstial.h"
#include "game/ads/LoadAd.h"
#include "game/ads/Loading.h"
#include "game/ads/Rewarded.h"

namespace moto::game {

// Reads the preference on each call, so a changed choice counts from the next request on. With
// nothing stored, the request is built from kNoChoice.
ads::AdRequest consentedRequest(World& world) {
  return ads::AdRequest::fromConsentRecord(world.get<Preferences>().getInt(Loading::kConsentKey, Loading::kNoChoice));
}

// Each load asks this before it turns to the SDK and returns early on false. `placement` serves
// only to label the log line.
bool adsOn(World& world, const char* placement) {
  if (world.get<ads::MobileAds>().hasServer()) return true;
  world.log().debug(std::string(placement) + ": no ad server, no ad (offline)");
  return false;
}

// All four placements call this from start, so a scene with several calls it several times. The
// callback keeps the World and not the component, which may be gone by the time it runs.
void startAds(World& world) {
  auto& sdk = world.get<ads::MobileAds>();
  // Set before an ad is requested, because the event handlers below touch components and the World
  // directly, with no lock.
  sdk.SetRaiseAdEventsOnMainThread(true);
  World* w = &world;
  sdk.Initialize([w](const ads::InitializationStatus&) { w->log().debug("ADS INITIALIZED!!!!!"); });
}

namespace {

// 1 prints as "1", 2.5 as "2.5".
std::string realText(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// The ads outlive the components that loaded them: their events go to that
// component while it lives, else to the first of its kind in the scene now.
template <class T>
T* receiver(World& w, const Ref<T>& loader) {
  // The search can come up empty, so callers must test the result for null.
  if (loader) return loader.get();
  return w.findObjectOfType<T>();
}

// Forwards an ad's paid, impression, clicked and opened events.
template <class T, class Ad>
void forwardCommon(World& w, Ad& ad, Ref<T> loader) {
  // These handlers capture the loader as a Ref, not a bare pointer, and look up the receiver when
  // the event is raised. The World is captured by reference and has to outlive the ad.
  ad.OnAdPaid += [&w, loader](ads::AdValue v) {
    if (T* c = receiver(w, loader)) c->OnAdPaid.invoke(w, static_cast<int>(v.Value));
  };
  ad.OnAdImpressionRecorded += [&w, loader] {
    if (T* c = receiver(w, loader)) c->OnAdImpressionRecorded.invoke(w);
  };
  ad.OnAdClicked += [&w, loader] {
    if (T* c = receiver(w, loader)) c->OnAdClicked.invoke(w);
  };
  ad.OnAdFullScreenContentOpened += [&w, loader] {
    if (T* c = receiver(w, loader)) c->OnAdFullScreenContentOpened.invoke(w);
  };
}

// What sets the two full-screen placements' loaders apart: where the ad is
// kept, what is logged, what a failed load does, and whether closing (or
// failing to show) loads the next one.
template <class T, class Ad>
struct FullScreenLoad {
  const char* placement;
  // A pointer to member: the table names the field, and each World supplies its own AdPlacements
  // to apply it to.
  std::shared_ptr<Ad> AdPlacements::*slot;
  const char* loading;
  void (*loaded)(World& w, const std::string& response);
  void (*failed)(World& w, const Ref<T>& loader, const std::string& error);
  void (*again)(World& w, const std::string& unit, Ref<T> loader);  // null: nothing
};

// Drops the ad held, asks for a new one and wires its events to the loader.
template <class T, class Ad>
void loadFullScreen(World& w, const FullScreenLoad<T, Ad>& how, const std::string& unit, Ref<T> loader) {
  // A reference to the shared slot, so the reset below empties the slot itself. This happens
  // before the server check, so a call that finds no server leaves no old ad behind.
  auto& held = w.get<AdPlacements>().*how.slot;
  if (held) {
    held->Destroy();
    held.reset();
  }
  if (!adsOn(w, how.placement)) return;
  w.log().debug(how.loading);
  // The answer may come after this function has returned, so `how`, `unit` and `loader` are
  // captured by value.
  Ad::Load(w, unit, consentedRequest(w), [&w, how, unit, loader](std::shared_ptr<Ad> ad, const ads::AdError* e) {
    // A missing ad counts as a failure even without an error object, which is why the message has
    // a text for a null `e`.
    if (e || !ad) {
      how.failed(w, loader, e ? e->ToString() : std::string("no ad"));
      return;
    }
    how.loaded(w, ad->GetResponseInfo().ToString());
    w.get<AdPlacements>().*how.slot = ad;
    // The handlers must not capture `ad` itself: an ad that owned a pointer to itself through its
    // own events would not be freed.
    forwardCommon(w, *ad, loader);
    // Closing and failing to show are kept out of forwardCommon because they may also start the
    // next load. The component hears of the event first, then `again` runs with the same unit and
    // loader.
    ad->OnAdFullScreenContentClosed += [&w, how, unit, loader] {
      if (T* c = receiver(w, loader)) c->OnAdFullScreenContentClosed.invoke(w);
      if (how.again) how.again(w, unit, loader);
    };
    ad->OnAdFullScreenContentFailed += [&w, how, unit, loader](ads::AdError err) {
      if (T* c = receiver(w, loader)) c->OnAdFullScreenContentFailed.invoke(w, err.ToString());
      if (how.again) how.again(w, unit, loader);
    };
  });
}

}  // namespace

// ---------------------------------------------------------------- Banner

Banner::Banner() = default;
// Defined here because deleting a BannerView needs its full class, which the include above
// provides.
Banner::~Banner() = default;

void Banner::reflect(Fields& f) {
  f("bannerId", bannerId);
  f("bannerPosition", bannerPosition);
}

// A LoadBannerAd action may have run before start; its banner is then kept.
void Banner::start() {
  startAds(world());
  if (!bannerView) LoadBannerAd();
}

void Banner::onDestroy() { DestroyBannerAd(); }

void Banner::LoadBannerAd() {
  if (bannerView) DestroyBannerAd();
  if (!adsOn(world(), "Banner")) return;
  // Set beforehand as the position to use when bannerPosition does not parse.
  ads::AdPosition pos = ads::AdPosition::Bottom;
  if (!ads::parseAdPosition(bannerPosition, pos))
    world().log().error("Banner: bannerPosition '" + bannerPosition +
                        "' is not top, bottom, top-left, top-right, bottom-left, bottom-right or center; using bottom");
  bannerView = std::make_unique<ads::BannerView>(world(), bannerId, ads::AdSize::Banner(), pos);
  World* w = &world();
  // Connected before LoadAd is called, so a failure raised during that call is still logged.
  bannerView->OnBannerAdLoadFailed += [w](ads::AdError e) { w->log().error("Banner ad failed to load: " + e.ToString()); };
  world().log().debug("Loading Banner Ad");
  bannerView->LoadAd(consentedRequest(world()));
}

void Banner::DestroyBannerAd() {
  if (!bannerView) return;
  world().log().debug("Destroying banner ad");
  bannerView->Destroy();
  bannerView.reset();
}

// ---------------------------------------------------------------- Interstial

void Interstial::reflect(Fields& f) {
  f("_adUnitId", _adUnitId);
  f("OnAdPaid", OnAdPaid);
  f("OnAdImpressionRecorded", OnAdImpressionRecorded);
  f("OnAdClicked", OnAdClicked);
  f("OnAdFullScreenContentOpened", OnAdFullScreenContentOpened);
  f("OnAdFullScreenContentClosed", OnAdFullScreenContentClosed);
  f("OnAdFullScreenContentFailed", OnAdFullScreenContentFailed);
}

void Interstial::start() {
  startAds(world());
  auto& shared = world().get<AdPlacements>();
  // The flag records that a first load was asked for, not that an ad arrived. A later Interstial
  // in the same World finds it set and leaves the shared ad alone; further loads come from the
  // ad's own events or the LoadInterstitialAd action.
  if (!shared.interstitialLoaded) LoadInterstitialAd();
  shared.interstitialLoaded = true;
}

namespace {

// Closing the interstitial, or failing to show it, loads the next.
void loadInterstitial(World& w, const std::string& unit, Ref<Interstial> loader);

// The table points to loadInterstitial and loadInterstitial uses the table, hence the declaration
// ahead of both. A load that fails is only logged; it does not reach `again`, so there is no
// endless retry while the network is down.
const FullScreenLoad<Interstial, ads::InterstitialAd> kInterstitialLoad{
    "Interstial", &AdPlacements::interstitial, "Loading the interstitial ad.",
    [](World& w, const std::string& response) {
      w.log().debug("Anúncio intersticial carregado com resposta : " + response);
    },
    [](World& w, const Ref<Interstial>&, const std::string& error) {
      w.log().debug("anúncio intersticial falhou ao carregar um anúncio with error : " + error);
    },
    loadInterstitial};

void loadInterstitial(World& w, const std::string& unit, Ref<Interstial> loader) {
  loadFullScreen(w, kInterstitialLoad, unit, loader);
}

}  // namespace

void Interstial::LoadInterstitialAd() { loadInterstitial(world(), _adUnitId, Ref<Interstial>(this)); }

void Interstial::ShowInterstitialAd() {
  auto& ad = world().get<AdPlacements>().interstitial;
  // Neither waits nor loads: when no ad is ready the call just logs.
  if (ad && ad->CanShowAd()) {
    ad->Show();
    return;
  }
  world().log().debug("O anúncio intersticial ainda não está pronto.");
}

// ---------------------------------------------------------------- Rewarded

void Rewarded::reflect(Fields& f) {
  f("_adUnitId", _adUnitId);
  f("select", select);
  f("OnAdPaid", OnAdPaid);
  f("OnAdImpressionRecorded", OnAdImpressionRecorded);
  f("OnAdClicked", OnAdClicked);
  f("OnAdFullScreenContentOpened", OnAdFullScreenContentOpened);
  f("OnAdFullScreenContentClosed", OnAdFullScreenContentClosed);
  f("OnAdFullScreenContentFailed", OnAdFullScreenContentFailed);
  f("OnAdFailedToLoad", OnAdFailedToLoad);
}

void Rewarded::start() {
  startAds(world());
  auto& shared = world().get<AdPlacements>();
  // Follows the same once-per-World rule as the interstitial's flag.
  if (!shared.rewardedLoaded) LoadRewardedAd();
  shared.rewardedLoaded = true;
}

namespace {
// `again` is null, so closing the ad loads nothing; showWithTries asks for the next one instead.
// Unlike the interstitial, a failed load is also reported to the component.
const FullScreenLoad<Rewarded, ads::RewardedAd> kRewardedLoad{
    "Rewarded", &AdPlacements::rewarded, "Carregando o anúncio premiado.",
    [](World& w, const std::string& response) { w.log().debug("Rewarded ad loaded with response : " + response); },
    [](World& w, const Ref<Rewarded>& loader, const std::string& error) {
      w.log().error("Rewarded ad failed to load an ad with error : " + error);
      if (Rewarded* c = receiver(w, loader)) c->OnAdFailedToLoad.invoke(w, error);
    },
    nullptr};
}  // namespace

void Rewarded::LoadRewardedAd() { loadFullScreen(world(), kRewardedLoad, _adUnitId, Ref<Rewarded>(this)); }

// True means that an ad was told to show, not that the player earned anything; the reward callback
// only writes to the log.
bool Rewarded::ShowRewardedAd() {
  // A copy of the shared pointer, which keeps the ad alive through Show even if the slot is
  // refilled meanwhile.
  auto ad = world().get<AdPlacements>().rewarded;
  if (!ad || !ad->CanShowAd()) return false;
  World* w = &world();
  ad->Show([w](const ads::Reward& r) {
    w->log().debug("Rewarded ad rewarded the user. Type: " + r.Type + ", amount: " + realText(r.Amount) + ".");
  });
  return true;
}

void Rewarded::ShowRewardedAdVoid() { ShowRewardedAd(); }

void Rewarded::LoadAD() {
  // Without a connection, or without an ad server to ask, the reward comes at once.
  if (!world().get<AppServices>().internetReachable() || !world().get<ads::MobileAds>().hasServer()) {
    select.invoke(world());
    return;
  }
  startRoutine(showWithTries());
}

Routine Rewarded::showWithTries() {
  // Real time: a paused game must not hold the reward back.
  for (int tries = 0;; ++tries) {
    // The first try comes at once, with tries at 0, and the last with tries at 20: 21 attempts
    // with 20 waits of 0.1 s, about two seconds. select is raised once either way, whether an ad
    // was shown or the tries ran out.
    if (ShowRewardedAd() || tries >= 20) {
      select.invoke(world());
      LoadRewardedAd();
      co_return;
    }
    co_await WaitForSecondsRealtime{0.1f};
  }
}

// ---------------------------------------------------------------- LoadAd

void LoadAd::reflect(Fields& f) {
  f("_adUnitId", _adUnitId);
  f("OnAdPaid", OnAdPaid);
  f("OnAdImpressionRecorded", OnAdImpressionRecorded);
  f("OnAdClicked", OnAdClicked);
  f("OnAdFullScreenContentOpened", OnAdFullScreenContentOpened);
  f("OnAdFullScreenContentClosed", OnAdFullScreenContentClosed);
  f("OnAdFullScreenContentFailed", OnAdFullScreenContentFailed);
}

void LoadAd::awake() {
  // The lambda holds a bare `this`, so the returned subscription is kept and onDestroy must remove
  // it before the component is freed.
  subscription_ = world().get<ads::AppStateEventNotifier>().AppStateChanged +=
      [this](ads::AppState s) { OnAppStateChanged(s); };
}

void LoadAd::onDestroy() {
  // tryGet allows for a World that has no notifier at this point; then there is nothing to
  // unsubscribe from.
  if (auto* n = world().tryGet<ads::AppStateEventNotifier>()) n->AppStateChanged -= subscription_;
}

void LoadAd::start() {
  startAds(world());
  if (!world().get<AdPlacements>().appOpen) LoadAppOpenAd();
}

void LoadAd::LoadAppOpenAd() {
  World& w = world();
  auto& shared = w.get<AdPlacements>();
  if (shared.appOpen) {
    shared.appOpen->Destroy();
    shared.appOpen.reset();
  }
  if (!adsOn(w, "LoadAd")) return;
  Ref<LoadAd> loader(this);
  const std::string unit = _adUnitId;
  ads::AppOpenAd::Load(w, unit, consentedRequest(w), [&w, loader](std::shared_ptr<ads::AppOpenAd> ad, const ads::AdError* e) {
    if (e || !ad) {
      w.log().error("AdLoad failed, error: " + (e ? e->ToString() : std::string("no ad")));
      return;
    }
    w.log().debug("loaded ad, response: " + ad->GetResponseInfo().ToString());
    auto& shared = w.get<AdPlacements>();
    // Counted from the ad's arrival, not from the request. An ad that arrives at hour 2 expires at
    // hour 6, and since IsAdAvailable compares with <, it is already refused at exactly hour 6.
    if (LoadAd* c = receiver(w, loader)) c->_expireTime = shared.now() + std::chrono::hours(4);
    shared.appOpen = ad;
    forwardCommon(w, *ad, loader);
    // Loaded again after each showing, so coming back later can show another.
    ad->OnAdFullScreenContentClosed += [&w, loader] {
      w.log().debug("App open ad full screen content closed.");
      // The next load goes through a live component, whose _adUnitId it uses. With no LoadAd left
      // in the scene, no new load is asked for here.
      if (LoadAd* c = receiver(w, loader)) {
        c->OnAdFullScreenContentClosed.invoke(w);
        c->LoadAppOpenAd();
      }
    };
    ad->OnAdFullScreenContentFailed += [&w, loader](ads::AdError err) {
      w.log().error("App open ad failed to open full screen content with error: " + err.ToString());
      if (LoadAd* c = receiver(w, loader)) {
        c->OnAdFullScreenContentFailed.invoke(w, err.ToString());
        c->LoadAppOpenAd();
      }
    };
  });
}

bool LoadAd::IsAdAvailable() {
  auto& shared = world().get<AdPlacements>();
  // The null test must come first, as the slot is empty until a load succeeds.
  return shared.appOpen && shared.appOpen->CanShowAd() && shared.now() < _expireTime;
}

void LoadAd::OnAppStateChanged(ads::AppState state) {
  world().log().debug(std::string("App State changed to : ") + ads::appStateName(state));
  // Going to the background is only logged; an ad is shown on the way back, and only if it is
  // loaded, showable and not expired.
  if (state == ads::AppState::Foreground && IsAdAvailable()) ShowAppOpenAd();
}

void LoadAd::ShowAppOpenAd() {
  auto ad = world().get<AdPlacements>().appOpen;
  if (ad && ad->CanShowAd()) {
    ad->Show();
    return;
  }
  world().log().error("App open ad is not ready yet.");
}

// ---------------------------------------------------------------- AdManager

void AdManager::reflect(Fields& f) {
  f("RewardedST", RewardedST);
  f("BannerST", BannerST);
  f("InterstialST", InterstialST);
}

void AdManager::HideBanner() {
  // An unset or destroyed target makes this action do nothing, and the three below behave alike.
  if (BannerST) BannerST->DestroyBannerAd();
}
void AdManager::ShowBanner() {
  if (BannerST) BannerST->LoadBannerAd();
}
void AdManager::ShowInterstitial() {
  if (InterstialST) InterstialST->ShowInterstitialAd();
}
void AdManager::Rewarded() {
  if (RewardedST) RewardedST->LoadAD();
}

}  // namespace moto::game
