#pragma once
// The rewarded placement. LoadAD is the action that grants a reward: `select`
// is raised when the ad is shown, when none could be shown within 21 tries
// (about 2 s), and at once when the device is offline.
#include <string>

#include "engine/scene/Component.h"
#include "engine/scene/Event.h"

namespace moto::ads {
class RewardedAd;
}

namespace moto::game {

class Rewarded : public Component {
 public:
  std::string _adUnitId = "moto-rewarded";
  Event select;
  Event OnAdPaid{EventValueKind::Int};
  Event OnAdImpressionRecorded, OnAdClicked, OnAdFullScreenContentOpened, OnAdFullScreenContentClosed;
  Event OnAdFullScreenContentFailed{EventValueKind::Text};
  Event OnAdFailedToLoad{EventValueKind::Text};

  void reflect(Fields& f) override;
  void start() override;

  void LoadAD();
  void LoadRewardedAd();
  bool ShowRewardedAd();
  void ShowRewardedAdVoid();

 private:
  Routine showWithTries();
  void wire(const std::shared_ptr<ads::RewardedAd>& ad);
};

}  // namespace moto::game
