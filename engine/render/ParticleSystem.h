#pragma once
// Simple billboard particles: emitted at a rate from the object's position in
// a cone around its forward (+z), they fly, fall with gravity, grow or shrink,
// fade from a start to an end colour and die at the end of their lifetime.
// Particles live in world space, so a moving emitter leaves a trail. Simulated
// every frame whether or not anything is drawn. Content:
//   {"type": "ParticleSystem", "emissionRate": 20, "startLifetime": 1.5, "startSpeed": 2,
//    "startSize": 0.3, "endSize": 0.8, "startColor": [1,1,1,0.8], "endColor": [1,1,1,0],
//    "gravityModifier": -0.1, "coneAngle": 15, "maxParticles": 500, "looping": true,
//    "duration": 5, "playOnAwake": true, "additive": false, "material": "Smoke"}
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/Math.h"
#include "engine/core/Random.h"
#include "engine/scene/Component.h"

namespace moto {

class Material;

class ParticleSystem : public Component {
 public:
  float emissionRate = 10.0f;  // particles per second while emitting
  float startLifetime = 2.0f;  // seconds
  float startSpeed = 2.0f;     // metres per second
  float startSize = 0.3f;      // metres
  float endSize = 0.3f;
  Color startColor = Color::white();
  Color endColor{1, 1, 1, 0};
  float gravityModifier = 0.0f;  // times the world's 9.81 m/s² downwards (negative rises)
  float coneAngle = 20.0f;       // degrees from forward
  int maxParticles = 1000;
  bool looping = true;
  float duration = 5.0f;  // seconds of emission of a non-looping system
  bool playOnAwake = true;
  bool additive = false;  // glowing sparks rather than smoke
  std::shared_ptr<Material> material;  // its texture (and colour) shape each particle; null: a soft disc

  struct Particle {
    Vector3 position;
    Vector3 velocity;
    float age = 0;
    float lifetime = 1;
  };

  void play();
  // Stops emitting; live particles finish their lives unless `clear`.
  void stop(bool clear = false);
  bool isPlaying() const { return playing_; }
  // Emits `count` particles now, playing or not.
  void emit(int count);
  void clear() { particles_.clear(); }
  int particleCount() const { return static_cast<int>(particles_.size()); }
  const std::vector<Particle>& particles() const { return particles_; }
  // Interpolated look of a particle.
  float sizeOf(const Particle& p) const;
  Color colorOf(const Particle& p) const;

  void reflect(Fields& f) override;
  void awake() override;
  void update() override;
  void onEnable() override;
  void onDisable() override;

 private:
  void spawn();
  std::vector<Particle> particles_;
  Random random_;
  bool playing_ = false;
  double emitDebt_ = 0;
  float playTime_ = 0;
};

}  // namespace moto
