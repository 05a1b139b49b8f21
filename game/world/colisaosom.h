#pragma once
// A ground-contact sound and effect: while its object's trigger overlaps a
// collider tagged "Ground" the sound and the particle effect play (dust off
// gravel, a knocked-over bin hitting the street).
#include <memory>

#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"

namespace moto {
class AudioClip;
class AudioSource;
class ParticleSystem;
}

namespace moto::game {

class colisaosom : public Component {
 public:
  std::shared_ptr<AudioClip> groundSound;
  Ref<ParticleSystem> particleSystem;
  Ref<AudioSource> audioSource;
  bool isTouchingGround = false;

  void reflect(Fields& f) override;
  void start() override;
  void onTriggerEnter(Collider& other) override;
  void onTriggerExit(Collider& other) override;
};

}  // namespace moto::game
