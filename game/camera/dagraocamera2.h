#pragma once
// The garage orbit by touch: a finger dragged across the middle third of the
// screen turns the orbiting camera rig (GarageOrbit).
#include <optional>

#include "engine/scene/Component.h"

namespace moto::game {

class dagraocamera2 : public Component {
 public:
  std::optional<float> lastX;
  void fixedUpdate() override;
};

}  // namespace moto::game
