#pragma once
// A full-screen ad between moments of play; its close control comes up after a few seconds.
#include "adsdk/FullScreenAd.h"

namespace moto::ads {

class InterstitialAd : public FullScreenAd {
 public:
  InterstitialAd(World& world, std::string adUnitId, LoadedAd loaded)
      : FullScreenAd(world, AdFormat::Interstitial, std::move(adUnitId), std::move(loaded)) {}
  // `done` gets the ad, or null and the error; on the main thread, in a later frame.
  static void Load(World& world, const std::string& adUnitId, const AdRequest& request,
                   std::function<void(std::shared_ptr<InterstitialAd>, const AdError*)> done) {
    loadAs<InterstitialAd>(world, AdFormat::Interstitial, adUnitId, request, std::move(done));
  }
  void Show() { showWith({}); }
};

}  // namespace moto::ads
