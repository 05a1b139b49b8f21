#pragma once
// The banner, interstitial and rewarded placements behind four actions for
// buttons and scene events.
#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"
#include "game/ads/Banner.h"
#include "game/ads/Interstial.h"
#include "game/ads/Rewarded.h"

namespace moto::game {

class AdManager : public Component {
 public:
  Ref<game::Rewarded> RewardedST;
  Ref<game::Banner> BannerST;
  Ref<game::Interstial> InterstialST;

  void reflect(Fields& f) override;
  void HideBanner();
  void ShowBanner();
  void ShowInterstitial();
  void Rewarded();
};

}  // namespace moto::game
