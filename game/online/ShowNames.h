#pragma once
// Puts each other player's name plate 2.5 m above that bike, every frame,
// turned to face away from the follow camera (so its text reads from it).
#include "engine/scene/Component.h"

namespace moto::game {

class ShowNames : public Component {
 public:
  void update() override;
};

}  // namespace moto::game
