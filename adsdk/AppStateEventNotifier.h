#pragma once
// The application's state as ads see it (world.get<ads::AppStateEventNotifier>()):
// the game going to the background when its window loses the focus, and back
// to the foreground when it gets it again. Raised on the main thread.
#include "adsdk/AdTypes.h"

namespace moto {
class World;
}

namespace moto::ads {

class AppStateEventNotifier {
 public:
  explicit AppStateEventNotifier(World& world);
  ~AppStateEventNotifier();
  AppStateEventNotifier(const AppStateEventNotifier&) = delete;
  AppStateEventNotifier& operator=(const AppStateEventNotifier&) = delete;

  AdEvent<AppState> AppStateChanged;
  AppState state() const { return state_; }

 private:
  World& world_;
  AppState state_ = AppState::Foreground;
  int hook_ = 0;
};

}  // namespace moto::ads
