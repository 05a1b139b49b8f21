/*
 * Eases the engine's pitch and volume towards a target each frame, one pair for throttle on the
 * ground and another for coasting, reversing or air time, and does nothing while the audio source
 * or the bike is missing.
 */
#include "game/motorcycle/roncomotos.h"

#include "engine/audio/AudioSource.h"
#include "engine/scene/World.h"
#include "game/motorcycle/fisicaandamoto.h"

namespace moto::game {

void roncomotos::start() {
  audioSource = getComponent<AudioSource>();
  // The controller of the bike this sound belongs to, not just any bike's.
  fisicaandamoto = gameObject().getComponentInParent<game::fisicaandamoto>();
}

void roncomotos::update() {
  if (!audioSource || !fisicaandamoto) return;
  game::fisicaandamoto& bike = *fisicaandamoto;
  AudioSource& src = *audioSource;
  const float a = clamp01(world().time().deltaTime() * EngineFlow);
  const float gear = static_cast<float>(bike.engineSettings.currentGear);
  if (bike.rawCustomAccelerationAxis > 0 && !bike.isAirborne) {
    const float speed = bike.rb ? bike.rb->velocity().magnitude() : 0.0f;
    const float target = engineRPM(bike.engineSettings.gearRatio + gear * 0.1f) + 1.0f + speed * 0.05f;
    // Blends from prevPitch, which the other branch leaves alone, so new throttle picks up from
    // the last driven pitch.
    src.pitch = prevPitch + (target - prevPitch) * a;
    src.volume += (1.0f - src.volume) * a;
    prevPitch = src.pitch;
  } else {
    // Coasting in gear 3 aims at 0.6 + 1.0 = 1.6.
    const float target = bike.isAirborne ? gear * 0.2f + 1.5f + engineRPM(1.0f) : gear * 0.2f + 1.0f;
    src.pitch += (target - src.pitch) * a;
    src.volume += (0.5f - src.volume) * a;
  }
}

}  // namespace moto::game
