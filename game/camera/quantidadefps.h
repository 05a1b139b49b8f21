#pragma once
// Chooses the follow camera's target: an external character while it is
// active, the thrown rider's hips during a crash, else the local player's bike.
#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"

namespace moto::game {

class filmagens;
class mlkcaido;

class quantidadefps : public Component {
 public:
  Ref<GameObject> target;
  Ref<GameObject> externalCharacter;
  Ref<game::filmagens> filmagens;
  Ref<game::mlkcaido> motoStatus;

  void reflect(Fields& f) override;
  void start() override;
  void lateUpdate() override;
};

}  // namespace moto::game
