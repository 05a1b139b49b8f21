/*
 * Holds one loaded full-screen ad and lets it be shown once. showWith either raises the failed
 * event with a reason or hands the ad to MobileAds, which presents it.
 */
#include "adsdk/FullScreenAd.h"

#include "engine/scene/World.h"

namespace moto::ads {

FullScreenAd::FullScreenAd(World& world, AdFormat format, std::string adUnitId, LoadedAd loaded)
    : world_(world), format_(format), adUnitId_(std::move(adUnitId)), loaded_(std::move(loaded)) {}

MobileAds& FullScreenAd::sdkOf(World& world) { return world.get<MobileAds>(); }

bool FullScreenAd::CanShowAd() const {
  return !shown_ && !destroyed_ && loaded_.sprite && adWallClock() >= loaded_.showAfter &&
         !world_.get<MobileAds>().fullScreenShowing();
}

void FullScreenAd::Destroy() {
  destroyed_ = true;
  // Only the picture is let go; the fill stays, so GetResponseInfo still answers afterwards.
  loaded_.sprite.reset();
}

ResponseInfo FullScreenAd::GetResponseInfo() const {
  return {loaded_.fill.responseId, adUnitId_, loaded_.fill.creativeId, loaded_.fill.source};
}

void FullScreenAd::showWith(std::function<void(const Reward&)> onReward) {
  if (!CanShowAd()) {
    // The first matching reason wins: an ad both shown and destroyed is reported as destroyed.
    const char* why = destroyed_                       ? "the ad was destroyed"
                      : shown_                         ? "the ad has been shown already"
                      : adWallClock() < loaded_.showAfter ? "too soon after the last full-screen ad"
                                                       : "another full-screen ad is up";
    OnAdFullScreenContentFailed.Invoke(AdError{AdError::NotReady, std::string("The ad can't be shown: ") + why});
    return;
  }
  // Set before present, so a repeated call is refused.
  shown_ = true;
  // shared_from_this needs the ad to be owned by a shared_ptr, as loadAs arranges.
  world_.get<MobileAds>().present(shared_from_this(), std::move(onReward));
}

}  // namespace moto::ads
