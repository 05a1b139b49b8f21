#pragma once
// A banner at `bannerPosition` ("top", "bottom", "top-left", "top-right",
// "bottom-left", "bottom-right", "center"), loaded as the component starts and
// gone with it.
#include <memory>
#include <string>

#include "engine/scene/Component.h"

namespace moto::ads {
class BannerView;
}

namespace moto::game {

class Banner : public Component {
 public:
  std::string bannerId = "moto-banner";
  std::string bannerPosition = "bottom";
  std::unique_ptr<ads::BannerView> bannerView;

  Banner();
  ~Banner() override;
  void reflect(Fields& f) override;
  void start() override;
  void onDestroy() override;

  void LoadBannerAd();
  void DestroyBannerAd();
};

}  // namespace moto::game
