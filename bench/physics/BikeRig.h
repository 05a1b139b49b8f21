#pragma once
// A bike-like rig for physics benchmarks: a box frame with two sphere wheels
// held by six-axis joints (sprung vertical travel, free spin), rolling on flat
// ground, its roll held (as the game holds its bike's). The same rig is built two ways: straight on Bullet (BareBulletRigs,
// no engine types inside) and with the engine's components (buildLayerRig), so
// a benchmark can tell what the engine's layer costs. A later benchmark of the
// game's own bike can reuse both.
#include <cstddef>
#include <memory>

#include "engine/core/Math.h"

namespace moto {

class GameObject;
class World;

struct BikeRigParams {
  float frameMass = 150;
  Vector3 frameSize{0.4f, 0.6f, 1.8f};
  float wheelMass = 10;
  float wheelRadius = 0.33f;
  float wheelBase = 1.4f;     // between the wheel centres
  float wheelDrop = 0.35f;    // wheel centres below the frame centre
  float suspensionTravel = 0.05f;
  float suspensionSpring = 20000;
  float suspensionDamper = 1500;
  float step = 0.02f;
  int solverIterations = 10;  // as PhysicsWorld's default
};

// Rigs on plain Bullet: a world of its own with a static ground box.
class BareBulletRigs {
 public:
  explicit BareBulletRigs(const BikeRigParams& params = {});
  ~BareBulletRigs();
  BareBulletRigs(const BareBulletRigs&) = delete;
  BareBulletRigs& operator=(const BareBulletRigs&) = delete;

  // A rig with its frame centre at `position`, rolling at `velocity`.
  void addRig(const Vector3& position, const Vector3& velocity);
  void step();
  size_t rigCount() const;
  Vector3 framePosition(size_t rig) const;
  Vector3 frameVelocity(size_t rig) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The same rig made of engine components in `world` (the ground is the
// caller's: a PlaneCollider or a static box). Returns the frame object; its
// wheels are its children "FrontWheel" and "RearWheel".
GameObject* buildLayerRig(World& world, const BikeRigParams& params, const Vector3& position, const Vector3& velocity);

// Where rig i of n stands: a grid with room for each to roll 100 m.
Vector3 rigSlot(size_t i, const BikeRigParams& params);

}  // namespace moto
