#pragma once
// The interstitial placement. The ad is the World's (AdPlacements), loaded by
// the first component to start and again after every close or failure to show.
#include <string>

#include "engine/scene/Component.h"
#include "engine/scene/Event.h"

namespace moto::ads {
class InterstitialAd;
}

namespace moto::game {

class Interstial : public Component {
 public:
  std::string _adUnitId = "moto-interstitial";
  Event OnAdPaid{EventValueKind::Int};  // micros
  Event OnAdImpressionRecorded, OnAdClicked, OnAdFullScreenContentOpened, OnAdFullScreenContentClosed;
  Event OnAdFullScreenContentFailed{EventValueKind::Text};

  void reflect(Fields& f) override;
  void start() override;

  void LoadInterstitialAd();
  void ShowInterstitialAd();

 private:
  void wire(const std::shared_ptr<ads::InterstitialAd>& ad);
};

}  // namespace moto::game
