#pragma once
// A full-screen ad the player watches for a reward: a countdown runs while it
// is up, and the reward callback gets the reward's type and amount only when
// the countdown has run out. Closing it earlier earns nothing.
#include "adsdk/FullScreenAd.h"

namespace moto::ads {

class RewardedAd : public FullScreenAd {
 public:
  RewardedAd(World& world, std::string adUnitId, LoadedAd loaded)
      : FullScreenAd(world, AdFormat::Rewarded, std::move(adUnitId), std::move(loaded)) {}
  // `done` gets the ad, or null and the error; on the main thread, in a later frame.
  static void Load(World& world, const std::string& adUnitId, const AdRequest& request,
                   std::function<void(std::shared_ptr<RewardedAd>, const AdError*)> done) {
    loadAs<RewardedAd>(world, AdFormat::Rewarded, adUnitId, request, std::move(done));
  }
  void Show(std::function<void(const Reward&)> onReward) { showWith(std::move(onReward)); }
};

}  // namespace moto::ads
