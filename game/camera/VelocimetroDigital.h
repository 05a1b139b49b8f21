#pragma once
// The speedometer: the bike's speed in km/h as text, and the leave button
// shown only while the bike is nearly still.
#include <string>

#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"

namespace moto {
class Rigidbody;
}  // namespace moto

namespace moto::game {

class VelocimetroDigital : public Component {
 public:
  Ref<GameObject> textoVelocidade;
  Ref<Rigidbody> rb;
  Ref<GameObject> SAIR;

  void reflect(Fields& f) override;
  void update() override;
  // The speedometer's text for a speed in metres per second.
  static std::string reading(float metresPerSecond);
};

}  // namespace moto::game
