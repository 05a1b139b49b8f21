#pragma once
// A visibility follower: one object is active exactly while another is.
#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"

namespace moto::game {

class AtivarVelo : public Component {
 public:
  Ref<GameObject> objetoAtivador;
  Ref<GameObject> objetoAtivado;
  void reflect(Fields& f) override;
  void update() override;
};

}  // namespace moto::game
