#pragma once
// A banner: a strip of the standard size at one of the SDK's positions, kept
// inside the screen's safe area. It shows itself when its ad has loaded and
// stays until destroyed (or its owner goes); loading again replaces its ad.
#include <memory>
#include <string>

#include "adsdk/AdTypes.h"
#include "engine/ui/ScreenRect.h"

namespace moto {
class World;
class Screen;
}  // namespace moto

namespace moto::ads {

// Where a banner of `size` (density-independent pixels) sits on `screen`, in
// pixels from the top left, inside the safe area.
ScreenRect bannerRect(AdPosition position, AdSize size, const Screen& screen);

class BannerView {
 public:
  BannerView(World& world, std::string adUnitId, AdSize size, AdPosition position);
  ~BannerView();
  BannerView(const BannerView&) = delete;
  BannerView& operator=(const BannerView&) = delete;

  AdEvent<> OnBannerAdLoaded;
  AdEvent<AdError> OnBannerAdLoadFailed;
  AdEvent<AdValue> OnAdPaid;
  AdEvent<> OnAdImpressionRecorded;
  AdEvent<> OnAdClicked;

  void LoadAd(const AdRequest& request);
  void Show();
  void Hide();
  void Destroy();
  ResponseInfo GetResponseInfo() const;

  bool loaded() const;
  bool visible() const;
  bool destroyed() const;
  AdPosition position() const;
  // Where it is drawn now, in pixels; empty while nothing is shown.
  ScreenRect rect() const;

 private:
  struct State;
  std::shared_ptr<State> s_;
};

}  // namespace moto::ads
