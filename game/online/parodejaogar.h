#pragma once
// The quit action: a control calls SairDoJogo(), and so does the Escape key.
#include "engine/scene/Component.h"

namespace moto::game {

class parodejaogar : public Component {
 public:
  void update() override;
  void SairDoJogo();
};

}  // namespace moto::game
