#pragma once
// The menu's services start-up: resets the game mode to offline, starts the
// online services and signs the player in anonymously (once; later starts find
// the player signed in).
#include "engine/core/Routine.h"
#include "engine/scene/Component.h"

namespace moto::game {

class Initialize : public Component {
 public:
  void start() override;

 private:
  Routine startUp();
};

}  // namespace moto::game
