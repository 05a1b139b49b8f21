#pragma once
// A sound while a physics object lies still: played when its speed falls to
// velocityThreshold or below, stopped when it moves faster again.
#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"

namespace moto {
class AudioSource;
class Rigidbody;
}

namespace moto::game {

class objsoms : public Component {
 public:
  Ref<AudioSource> objectAudioSource;
  Ref<Rigidbody> objectRigidbody;
  float velocityThreshold = 0.1f;
  float objectStopSoundVolume = 0.5f;
  bool isObjectStopped = false;

  void reflect(Fields& f) override;
  void update() override;
};

}  // namespace moto::game
