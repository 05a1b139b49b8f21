#pragma once
// The bike's engine sound: every frame its pitch and volume move towards
// targets set by the throttle, the gear, the gear progress, the speed and air
// time, so the engine climbs through each gear and drops at every shift.
#include "engine/core/Curve.h"
#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"

namespace moto {
class AudioSource;
}

namespace moto::game {

class fisicaandamoto;

class roncomotos : public Component {
 public:
  Ref<AudioSource> audioSource;
  Ref<game::fisicaandamoto> fisicaandamoto;
  Curve engineRPM;
  float prevPitch = 0;
  float EngineFlow = 1;

  void reflect(Fields& f) override {
    f("engineRPM", engineRPM);
    f("EngineFlow", EngineFlow, field::range(0, 100));
  }
  void start() override;
  void update() override;
};

}  // namespace moto::game
