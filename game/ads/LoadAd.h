#pragma once
// The app-open placement: an ad shown when the game comes back to the
// foreground, if one is held and younger than 4 hours.
#include <chrono>
#include <string>

#include "engine/scene/Component.h"
#include "engine/scene/Event.h"

namespace moto::ads {
class AppOpenAd;
enum class AppState;
}  // namespace moto::ads

namespace moto::game {

class LoadAd : public Component {
 public:
  std::string _adUnitId = "moto-app-open";
  std::chrono::system_clock::time_point _expireTime{};
  Event OnAdPaid{EventValueKind::Int};
  Event OnAdImpressionRecorded, OnAdClicked, OnAdFullScreenContentOpened, OnAdFullScreenContentClosed;
  Event OnAdFullScreenContentFailed{EventValueKind::Text};

  void reflect(Fields& f) override;
  void awake() override;
  void start() override;
  void onDestroy() override;

  void LoadAppOpenAd();
  void ShowAppOpenAd();
  bool IsAdAvailable();

 private:
  void OnAppStateChanged(ads::AppState state);
  int subscription_ = 0;
};

}  // namespace moto::game
