#pragma once
// What interstitial, rewarded and app-open ads share: a loaded ad that can be
// shown once, its response information and its six events. Each is shown by
// the SDK over the game; a shown or destroyed ad can't be shown again.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "adsdk/AdTypes.h"
#include "adsdk/MobileAds.h"

namespace moto::ads {

class FullScreenAd : public std::enable_shared_from_this<FullScreenAd> {
 public:
  FullScreenAd(World& world, AdFormat format, std::string adUnitId, LoadedAd loaded);
  virtual ~FullScreenAd() = default;

  AdEvent<AdValue> OnAdPaid;
  AdEvent<> OnAdImpressionRecorded;
  AdEvent<> OnAdClicked;
  AdEvent<> OnAdFullScreenContentOpened;
  AdEvent<> OnAdFullScreenContentClosed;
  AdEvent<AdError> OnAdFullScreenContentFailed;

  // Loaded, not shown yet, not destroyed, the ad server's minimum interval
  // since the last full-screen ad is over, and no other full-screen ad is up.
  bool CanShowAd() const;
  void Destroy();
  ResponseInfo GetResponseInfo() const;

  AdFormat format() const { return format_; }
  const LoadedAd& loaded() const { return loaded_; }
  bool destroyed() const { return destroyed_; }

 protected:
  void showWith(std::function<void(const Reward&)> onReward);
  // Loads any of the three kinds: `make` builds the ad from what was loaded.
  template <class T>
  static void loadAs(World& world, AdFormat format, const std::string& adUnitId, const AdRequest& request,
                     std::function<void(std::shared_ptr<T>, const AdError*)> done);

  static MobileAds& sdkOf(World& world);

  World& world_;

 private:
  AdFormat format_;
  std::string adUnitId_;
  LoadedAd loaded_;
  bool shown_ = false;
  bool destroyed_ = false;
};

template <class T>
void FullScreenAd::loadAs(World& world, AdFormat format, const std::string& adUnitId, const AdRequest& request,
                          std::function<void(std::shared_ptr<T>, const AdError*)> done) {
  World* w = &world;
  sdkOf(world).load(adUnitId, format, request,
                              [w, adUnitId, done = std::move(done)](std::optional<LoadedAd> ad, std::optional<AdError> e) {
                                if (!ad) {
                                  if (done) done(nullptr, &*e);
                                  return;
                                }
                                auto made = std::make_shared<T>(*w, adUnitId, std::move(*ad));
                                if (done) done(made, nullptr);
                              });
}

}  // namespace moto::ads
