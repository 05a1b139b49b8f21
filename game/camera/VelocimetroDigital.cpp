#include "game/camera/VelocimetroDigital.h"

#include "engine/physics/Rigidbody.h"
#include "engine/scene/World.h"
#include "game/motorcycle/fisicaandamoto.h"
#include "game/ui/TextDisplay.h"

namespace moto::game {

void VelocimetroDigital::reflect(Fields& f) {
  f("textoVelocidade", textoVelocidade);
  f("rb", rb);
  f("SAIR", SAIR);
}

std::string VelocimetroDigital::reading(float metresPerSecond) {
  return std::to_string(roundHalfEvenToInt(metresPerSecond * 3.6f));
}

void VelocimetroDigital::update() {
  if (!rb) {
    // A spawned bike is not known to the HUD's file: follow the local player's.
    if (fisicaandamoto* owner = fisicaandamoto::Owner(world()).get()) rb = owner->rb;
    if (!rb) return;
  }
  float speed = rb->velocity().magnitude();
  setDisplayedText(textoVelocidade.get(), reading(speed));
  if (SAIR) SAIR->setActive(speed <= 2.5f);
}

}  // namespace moto::game
