#pragma once
// Puts each other player's name plate 2.5 m above that bike, every frame,
// turned to face away from the follow camera (so its text reads from it).
#include "engine/scene/Component.h"
#include "engine/scene/Object.h"

namespace moto::game {

class filmagens;

class ShowNames : public Component {
 public:
  void update() override;

 private:
  filmagens* camera();
  Ref<filmagens> camera_;
};

}  // namespace moto::game
