#pragma once
// A copy of one World's physics on plain Bullet, for telling what our physics
// layer and the game's per-step code cost on top of Bullet itself.
//
// Taken at one moment from the Bullet objects the layer built: every rigid
// body (its shape, mass, inertia, pose, velocity, gravity, frozen axes,
// continuous detection and sleep settings; the layer's drag becomes Bullet's
// damping), every static collider, every six-axis joint (frames, limits,
// springs, drives, stop error reduction, solver passes) and the solver
// settings. It then steps on its own with the same step length and sub-steps.
// Friction: the layer picks each contact's friction from the two materials on
// every step; the copy gives each body the friction its material gets against
// the ground's (the first static collider) while sliding slower than the
// layer's static slip speed, so rolling tyres grip the same.
// Bodies of one object tree meet as the layer's filter lets them (a bike's
// never: the game's ignored pairs and joints keep them apart; a ragdoll's
// limbs do, but for the bones a joint holds together, as in the layer).
#include <cstddef>
#include <memory>
#include <string>

#include "engine/core/Math.h"

namespace moto {

class PhysicsWorld;
class Rigidbody;
}  // namespace moto
class btDiscreteDynamicsWorld;
namespace moto {

class BareBulletCopy {
 public:
  // Copies `source` as it stands now. error() says what could not be copied.
  explicit BareBulletCopy(PhysicsWorld& source);
  ~BareBulletCopy();
  BareBulletCopy(const BareBulletCopy&) = delete;
  BareBulletCopy& operator=(const BareBulletCopy&) = delete;

  // Empty when everything was copied.
  const std::string& error() const { return error_; }

  static constexpr size_t npos = ~size_t(0);
  // The copy of `body`, or npos.
  size_t bodyIndex(const Rigidbody& body) const;
  size_t bodyCount() const;
  size_t jointCount() const;

  Vector3 centerOfMass(size_t body) const;
  Quaternion rotation(size_t body) const;
  Vector3 velocity(size_t body) const;
  void addForce(size_t body, const Vector3& force);
  void addForceAtPosition(size_t body, const Vector3& force, const Vector3& worldPoint);
  void addTorque(size_t body, const Vector3& torque);

  // Puts every body back where the source's is, as fast, as awake, and every
  // joint's springs (the layer re-aims drives on every step) as the source's
  // are now: a run in turns can then time both on the same stretch of motion.
  void syncFrom();

  // Bullet's island split: on (Bullet's default, as the layer has it) each
  // group of touching or jointed bodies is solved on its own.
  void setSplitIslands(bool on);

  // One fixed step: the source's step length in its sub-steps.
  void step();
  // The number of Bullet steps per step.
  int substeps() const;
  void setSubsteps(int n);

  // The Bullet world itself, for trying other settings.
  btDiscreteDynamicsWorld& bullet();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string error_;
};

}  // namespace moto
