#pragma once
// A simulated rigid body. Its shape is made of the colliders on its object and
// below it (down to the next body); without colliders it still moves, with the
// inertia of a 1 m ball of its mass.
//
// Content fields: mass, drag, angularDrag, useGravity, isKinematic,
// maxAngularVelocity, constraints (RigidbodyConstraints bits), solverIterations,
// collisionDetectionMode (0 discrete, 1 continuous), centerOfMass (local; set
// only when "automaticCenterOfMass" is false), interpolate (accepted, unused).
//
// Drag: with drag d and no other force, velocity falls by the factor exp(-d)
// per second, whatever the step length (each step multiplies it by exp(-d*dt);
// at 0.02 s this is within 1% of the 1/(1+d*dt) per step of other engines for
// d up to 5). Angular drag does the same to the angular velocity.
//
// Centre of mass: local to the object (its rotation, not its scale). Setting
// the same value again costs one comparison; a new value moves the body's
// centre without changing its velocity() or angularVelocity(). The inertia
// stays the one computed from the colliders about their own centroid.
#include <cstdint>

#include "engine/core/Math.h"
#include "engine/physics/PhysicsTypes.h"
#include "engine/scene/Component.h"

namespace moto {

class PhysicsWorld;
namespace physics_detail {
struct BodyNode;
struct WorldImpl;
}

class Rigidbody : public Component {
 public:
  Rigidbody();
  ~Rigidbody() override;

  // --- settings ---
  float mass() const { return mass_; }
  void setMass(float kg);
  float drag() const { return drag_; }
  void setDrag(float perSecond);
  float angularDrag() const { return angularDrag_; }
  void setAngularDrag(float perSecond);
  bool useGravity() const { return useGravity_; }
  void setUseGravity(bool on);
  bool isKinematic() const { return isKinematic_; }
  void setIsKinematic(bool on);
  // Radians per second; kInfinity for no limit. Default 7.
  float maxAngularVelocity() const { return maxAngularVelocity_; }
  void setMaxAngularVelocity(float radiansPerSecond);
  RigidbodyConstraints constraints() const { return constraints_; }
  void setConstraints(RigidbodyConstraints c);
  bool freezeRotation() const { return hasFlag(constraints_, RigidbodyConstraints::FreezeRotation); }
  void setFreezeRotation(bool on);
  // Solver passes for the joints this body takes part in; 0 uses the world's default.
  int solverIterations() const;
  void setSolverIterations(int n);
  CollisionDetectionMode collisionDetectionMode() const { return collisionDetection_; }
  void setCollisionDetectionMode(CollisionDetectionMode m);
  // Whether its colliders take part in collisions (they still move with it).
  bool detectCollisions() const { return detectCollisions_; }
  void setDetectCollisions(bool on);
  // Whether its contacts push (default true). Off, it still moves others'
  // triggers, but its touches reach scripts as a trigger's do and ray casts
  // see it only when they ask for triggers: for a body that shows where
  // someone else's simulation put it and must not shove this one's.
  bool contactResponse() const { return contactResponse_; }
  void setContactResponse(bool on);

  // --- mass distribution ---
  Vector3 centerOfMass() const;
  void setCenterOfMass(const Vector3& local);
  // Back to the centroid of the colliders.
  void resetCenterOfMass();
  Vector3 worldCenterOfMass() const;
  // Principal moments about the centre of mass (kg m^2), in the body's axes.
  Vector3 inertiaTensor() const;

  // --- motion (world axes) ---
  Vector3 velocity() const;
  void setVelocity(const Vector3& v);
  Vector3 angularVelocity() const;  // radians per second
  void setAngularVelocity(const Vector3& w);
  // Velocity of a world point moving with the body.
  Vector3 getPointVelocity(const Vector3& worldPoint) const;
  // The same for a point given in the object's local space.
  Vector3 getRelativePointVelocity(const Vector3& localPoint) const;

  void addForce(const Vector3& force, ForceMode mode = ForceMode::Force);
  void addRelativeForce(const Vector3& localForce, ForceMode mode = ForceMode::Force);
  void addTorque(const Vector3& torque, ForceMode mode = ForceMode::Force);
  void addRelativeTorque(const Vector3& localTorque, ForceMode mode = ForceMode::Force);
  void addForceAtPosition(const Vector3& force, const Vector3& worldPoint, ForceMode mode = ForceMode::Force);

  // --- pose ---
  // The body's pose (of its object's origin) as of the last step or teleport.
  Vector3 position() const;
  Quaternion rotation() const;
  // Teleports at once (the transform follows); velocity kept.
  void setPosition(const Vector3& p);
  void setRotation(const Quaternion& q);
  // Kinematic bodies: move there during the next step, pushing what is in the
  // way. Dynamic bodies: teleport at the next step.
  void movePosition(const Vector3& p);
  void moveRotation(const Quaternion& q);

  // --- sleep ---
  bool isSleeping() const;
  void sleep();
  void wakeUp();

  void reflect(Fields& f) override;
  void awake() override;
  void onEnable() override;
  void onDisable() override;
  void onDestroy() override;

  // For the physics layer.
  physics_detail::BodyNode* node() const { return node_; }

 private:
  friend struct physics_detail::WorldImpl;
  void settingsChanged();

  float mass_ = 1.0f;
  float drag_ = 0.0f;
  float angularDrag_ = 0.05f;
  bool useGravity_ = true;
  bool isKinematic_ = false;
  float maxAngularVelocity_ = 7.0f;
  RigidbodyConstraints constraints_ = RigidbodyConstraints::None;
  int solverIterations_ = 0;
  CollisionDetectionMode collisionDetection_ = CollisionDetectionMode::Discrete;
  bool detectCollisions_ = true;
  bool contactResponse_ = true;
  bool automaticCenterOfMass_ = true;
  Vector3 centerOfMass_{};
  bool interpolate_ = false;
  // Motion set while the body is outside the simulation, used when it enters.
  Vector3 velocity_{};
  Vector3 angularVelocity_{};

  // Set while the body is in the simulation.
  PhysicsWorld* physics_ = nullptr;
  physics_detail::BodyNode* node_ = nullptr;
};

}  // namespace moto
