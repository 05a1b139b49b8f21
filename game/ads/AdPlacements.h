#pragma once
// What the ad placements share in one World: the interstitial, rewarded and
// app-open ads live here rather than in a component, so they outlast scene
// changes, with the flags that make only the first starting component load.
#include <chrono>
#include <functional>
#include <memory>

namespace moto {
class World;
}
namespace moto::ads {
class InterstitialAd;
class RewardedAd;
class AppOpenAd;
struct AdRequest;
}  // namespace moto::ads

namespace moto::game {

struct AdPlacements {
  std::shared_ptr<ads::InterstitialAd> interstitial;
  bool interstitialLoaded = false;
  std::shared_ptr<ads::RewardedAd> rewarded;
  bool rewardedLoaded = false;
  std::shared_ptr<ads::AppOpenAd> appOpen;
  // Local time, for the app-open ad's expiry; tests move it by hand.
  std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
};

// A request carrying the player's recorded consent ("npa"); before a choice is
// recorded the SDK refuses to ask for an ad.
ads::AdRequest consentedRequest(World& world);
// False (with a debug line) when the game plays without an ad server: offline
// play asks for no ads and shows no errors for them.
bool adsOn(World& world, const char* placement);
// The start-up every placement shares: events on the main thread, initialise.
void startAds(World& world);

}  // namespace moto::game
