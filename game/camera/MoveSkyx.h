#pragma once
// Turns the sky: the skybox material's rotation property follows the clock.
#include <string>

#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"

namespace moto::game {

class MoveSkyx : public Component {
 public:
  float speed = 0.5f;
  std::string propertyName = "_Rotation";
  void reflect(Fields& f) override;
  void update() override;
};

}  // namespace moto::game
