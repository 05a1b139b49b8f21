#pragma once
// A full-screen ad for the moment the game comes back to the foreground.
#include "adsdk/FullScreenAd.h"

namespace moto::ads {

class AppOpenAd : public FullScreenAd {
 public:
  AppOpenAd(World& world, std::string adUnitId, LoadedAd loaded)
      : FullScreenAd(world, AdFormat::AppOpen, std::move(adUnitId), std::move(loaded)) {}
  // `done` gets the ad, or null and the error; on the main thread, in a later frame.
  static void Load(World& world, const std::string& adUnitId, const AdRequest& request,
                   std::function<void(std::shared_ptr<AppOpenAd>, const AdError*)> done) {
    loadAs<AppOpenAd>(world, AdFormat::AppOpen, adUnitId, request, std::move(done));
  }
  void Show() { showWith({}); }
};

}  // namespace moto::ads
