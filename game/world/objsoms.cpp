/*
 * Polls the body's speed each frame and starts or stops the resting sound when it crosses the
 * threshold.
 */
#include "game/world/objsoms.h"

#include "engine/audio/AudioSource.h"
#include "engine/physics/Rigidbody.h"

namespace moto::game {

void objsoms::reflect(Fields& f) {
  f("objectAudioSource", objectAudioSource);
  f("objectRigidbody", objectRigidbody);
  f("velocityThreshold", velocityThreshold);
  f("objectStopSoundVolume", objectStopSoundVolume);
}

void objsoms::update() {
  AudioSource* a = objectAudioSource.get();
  Rigidbody* rb = objectRigidbody.get();
  if (!a || !rb) return;
  const float s = rb->velocity().magnitude();
  // Testing isPlaying rather than the flag means a clip that has run out is started again while
  // the object still rests.
  if (s <= velocityThreshold && !a->isPlaying()) {
    isObjectStopped = true;
    a->volume = objectStopSoundVolume;
    a->play();
  } else if (s > velocityThreshold && isObjectStopped) {
    isObjectStopped = false;
    a->stop();
  }
}

}  // namespace moto::game
