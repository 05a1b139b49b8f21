/*
 * Emits particles from the object's position and moves them until their lifetime runs out. Each
 * update ages and moves the live ones, removes the expired, then turns the elapsed time into a
 * number of new particles. Size and colour are not stored per particle but worked out from age
 * when asked for, so changing the start or end values also alters particles already in flight.
 */
#include "engine/render/ParticleSystem.h"

#include <cmath>
#include <functional>

#include "engine/render/Material.h"
#include "engine/render/QualitySettings.h"
#include "engine/render/Renderer.h"
#include "engine/scene/World.h"

namespace moto {

void ParticleSystem::play() {
  // Calling this while already playing does not restart the duration.
  if (!playing_) {
    playing_ = true;
    playTime_ = 0;
  }
}

void ParticleSystem::stop(bool clearNow) {
  playing_ = false;
  // Drops the fraction of a particle still owed, so a later play starts from zero.
  emitDebt_ = 0;
  if (clearNow) particles_.clear();
}

void ParticleSystem::emit(int count) {
  for (int i = 0; i < count; ++i) spawn();
}

float ParticleSystem::sizeOf(const Particle& p) const {
  return startSize + (endSize - startSize) * clamp01(p.age / (p.lifetime > 0 ? p.lifetime : 1));
}

Color ParticleSystem::colorOf(const Particle& p) const {
  return Color::lerp(startColor, endColor, p.age / (p.lifetime > 0 ? p.lifetime : 1));
}

void ParticleSystem::spawn() {
  // At the limit new particles are dropped, not queued; live ones are never replaced.
  if (static_cast<int>(particles_.size()) >= maxParticles) return;
  // A direction inside the cone around forward, evenly over its solid angle.
  const float cosMax = std::cos(clamp(coneAngle, 0.0f, 180.0f) * kDeg2Rad);
  // The cone angle is measured from the axis: at 60 degrees cosMax is 0.5, so a random value of
  // 0.5 gives z = 0.75.
  const float z = 1.0f - random_.value() * (1.0f - cosMax);
  const float r = std::sqrt(std::max(0.0f, 1.0f - z * z));
  const float phi = random_.value() * 2 * kPi;
  Vector3 local{r * std::cos(phi), r * std::sin(phi), z};
  Particle p;
  p.position = transform().position();
  p.velocity = transform().rotation() * local * startSpeed;
  p.lifetime = startLifetime > 0.001f ? startLifetime : 0.001f;
  particles_.push_back(p);
}

void ParticleSystem::awake() {
  // Its own random source, seeded by where it sits, so particles never change
  // the game's own random sequence.
  random_.seed(std::hash<std::string>{}(gameObject().path()) ^ 0x9e3779b97f4a7c15ull);
  if (playOnAwake) play();
}

void ParticleSystem::update() {
  const float dt = world().time().deltaTime();
  if (dt <= 0) return;
  // Age and move.
  const Vector3 g{0, -9.81f * gravityModifier, 0};
  for (Particle& p : particles_) {
    p.age += dt;
    // Velocity changes before position, so a particle at rest with gravityModifier 1 and a 0.1 s
    // step moves down 0.0981 m in its first step.
    p.velocity += g * dt;
    p.position += p.velocity * dt;
  }
  std::erase_if(particles_, [](const Particle& p) { return p.age >= p.lifetime; });
  // Stopping ends only emission; particles already alive keep moving and ageing above.
  if (!playing_) return;
  playTime_ += dt;
  if (!looping && playTime_ > duration) {
    playing_ = false;
    emitDebt_ = 0;
    return;
  }
  const float density = world().get<QualitySettings>().current().particleDensity;
  emitDebt_ += static_cast<double>(std::max(0.0f, emissionRate) * density) * dt;
  // A hair of slack so that 20/s over ten 0.02 s frames makes 4, not 3.
  int n = static_cast<int>(emitDebt_ + 1e-6);
  // The fraction carries over: 0.6 owed per frame emits 0, then 1 with 0.2 left. The clamp stops
  // the slack from leaving a negative debt.
  emitDebt_ = std::max(0.0, emitDebt_ - n);
  emit(n);
}

void ParticleSystem::reflect(Fields& f) {
  f("emissionRate", emissionRate, field::range(0, 1e4));
  f("startLifetime", startLifetime, field::range(0, 1e3));
  f("startSpeed", startSpeed, field::range(-1e3, 1e3));
  f("startSize", startSize, field::range(0, 1e3));
  f("endSize", endSize, field::range(0, 1e3));
  f("startColor", startColor, field::range(0, 1));
  f("endColor", endColor, field::range(0, 1));
  f("gravityModifier", gravityModifier, field::range(-1e2, 1e2));
  f("coneAngle", coneAngle, field::range(0, 180));
  f("maxParticles", maxParticles, field::range(0, 100000));
  f("looping", looping);
  f("duration", duration, field::range(0, 1e4));
  f("playOnAwake", playOnAwake);
  f("additive", additive);
  f("material", material);
}

void ParticleSystem::onEnable() { world().get<Renderer>().add(this); }

void ParticleSystem::onDisable() {
  if (auto* r = world().tryGet<Renderer>()) r->remove(this);
}

}  // namespace moto
