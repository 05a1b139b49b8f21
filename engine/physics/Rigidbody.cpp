/*
 * Puts a component's saved settings and a scripting interface in front of a simulated body.
 * Enabling obtains a node from the physics world, and disabling gives it back and clears the
 * pointer, so node_ decides how nearly every method behaves. With a node, reads and writes go to
 * the live body; without one, they fall back to member fields or the transform, and forces are
 * dropped. Setters store their value first, then pass it on through settingsChanged() or a direct
 * call where the body needs it.
 */
#include "engine/physics/Rigidbody.h"

#include <algorithm>

#include "engine/physics/PhysicsInternal.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/scene/Fields.h"
#include "engine/scene/World.h"

namespace moto {

using physics_detail::implOf;

Rigidbody::Rigidbody() = default;

// Returns a node that is still held, since the world owns the record and it points back at this
// component.
Rigidbody::~Rigidbody() {
  if (node_ && physics_) physics_->impl().removeBody(node_);
}

void Rigidbody::reflect(Fields& f) {
  f("mass", mass_, field::range(0.001, 1e6));
  f("drag", drag_, field::range(0, 1e4));
  f("angularDrag", angularDrag_, field::range(0, 1e4));
  f("useGravity", useGravity_);
  f("isKinematic", isKinematic_);
  f("maxAngularVelocity", maxAngularVelocity_, field::range(0, 1e4));
  // Freeze bits (FreezeAll is every one of them).
  f("constraints", constraints_, field::range(0, static_cast<int>(RigidbodyConstraints::FreezeAll)));
  f("solverIterations", solverIterations_, field::range(0, 255));
  // 0 to 3 spans the four CollisionDetectionMode values.
  f("collisionDetectionMode", collisionDetection_, field::range(0, 3));
  f("detectCollisions", detectCollisions_);
  f("automaticCenterOfMass", automaticCenterOfMass_);
  f("centerOfMass", centerOfMass_, field::range(-1e3, 1e3));
  f("interpolate", interpolate_);
  if (mass_ <= 0) f.fail("mass", "must be above 0");
}

void Rigidbody::awake() {}

void Rigidbody::onEnable() {
  physics_ = &world().get<PhysicsWorld>();
  if (!node_) node_ = physics_->impl().addBody(*this);
}

// Clearing node_ makes a second call harmless, which onDestroy() relies on. physics_ stays set, so
// solverIterations() can still read the world's default.
void Rigidbody::onDisable() {
  if (node_) physics_->impl().removeBody(node_);
  node_ = nullptr;
}

void Rigidbody::onDestroy() { onDisable(); }

void Rigidbody::settingsChanged() {
  if (node_) physics_->impl().applyBodySettings(*node_);
}

// Clamping comes before the comparison: setMass(0) stores 1e-6, and a following setMass(-5)
// returns early.
void Rigidbody::setMass(float kg) {
  kg = std::max(kg, 1e-6f);
  if (kg == mass_) return;
  mass_ = kg;
  settingsChanged();
}

// No settingsChanged() here, as the step itself scales velocity by exp(-drag * dt). A negative
// drag would make that factor exceed 1 and speed the body up, hence the clamp.
void Rigidbody::setDrag(float d) { drag_ = std::max(d, 0.0f); }
void Rigidbody::setAngularDrag(float d) { angularDrag_ = std::max(d, 0.0f); }

void Rigidbody::setUseGravity(bool on) {
  if (on == useGravity_) return;
  useGravity_ = on;
  settingsChanged();
}

void Rigidbody::setIsKinematic(bool on) {
  if (on == isKinematic_) return;
  isKinematic_ = on;
  settingsChanged();
}

void Rigidbody::setMaxAngularVelocity(float w) { maxAngularVelocity_ = std::max(w, 0.0f); }

void Rigidbody::setConstraints(RigidbodyConstraints c) {
  if (c == constraints_) return;
  constraints_ = c;
  settingsChanged();
}

// Replaces all three rotation bits and keeps the position bits. FreezePositionY with
// FreezeRotationX is 4 + 16 = 20: off gives 4, on gives 4 + 112 = 116. Switching off therefore
// also releases axes that were frozen singly.
void Rigidbody::setFreezeRotation(bool on) {
  auto bits = static_cast<int>(constraints_) & ~static_cast<int>(RigidbodyConstraints::FreezeRotation);
  if (on) bits |= static_cast<int>(RigidbodyConstraints::FreezeRotation);
  setConstraints(static_cast<RigidbodyConstraints>(bits));
}

// A stored 0 means "use the world's default"; 10 stands in until the component has first been
// enabled.
int Rigidbody::solverIterations() const {
  if (solverIterations_ > 0) return solverIterations_;
  return physics_ ? physics_->defaultSolverIterations() : 10;
}

void Rigidbody::setSolverIterations(int n) {
  n = std::max(n, 0);
  if (n == solverIterations_) return;
  solverIterations_ = n;
  settingsChanged();
}

void Rigidbody::setCollisionDetectionMode(CollisionDetectionMode m) {
  if (m == collisionDetection_) return;
  collisionDetection_ = m;
  settingsChanged();
}

void Rigidbody::setDetectCollisions(bool on) {
  if (on == detectCollisions_) return;
  detectCollisions_ = on;
  if (!node_) return;
  auto& impl = physics_->impl();
  for (auto* c : node_->solids) impl.refreshPairs(c);
  for (auto* c : node_->triggers) impl.refreshPairs(c);
}

void Rigidbody::setContactResponse(bool on) {
  if (on == contactResponse_) return;
  contactResponse_ = on;
  settingsChanged();
  if (!node_) return;
  // Pairs already made keep the old kind (contact or trigger) otherwise.
  auto& impl = physics_->impl();
  for (auto* c : node_->solids) impl.refreshPairs(c);
  for (auto* c : node_->triggers) impl.refreshPairs(c);
}

// The automatic centre is known only to the node, so without one it reads as zero.
Vector3 Rigidbody::centerOfMass() const { return node_ ? node_->com : (automaticCenterOfMass_ ? Vector3{} : centerOfMass_); }

void Rigidbody::setCenterOfMass(const Vector3& local) {
  // The bike sets this every step: an unchanged value must cost nothing.
  if (!automaticCenterOfMass_ && centerOfMass_ == local && (!node_ || node_->com == local)) return;
  automaticCenterOfMass_ = false;
  centerOfMass_ = local;
  if (node_) physics_->impl().setBodyCenterOfMass(*node_, local);
}

// centerOfMass_ keeps its old value but is ignored while the automatic mode is on.
void Rigidbody::resetCenterOfMass() {
  automaticCenterOfMass_ = true;
  if (node_) physics_->impl().setBodyCenterOfMass(*node_, node_->autoCom);
}

// The centre is turned but not scaled: at (0, 1, 0) with a half turn about y, a local (0, 0.5, 1)
// lands at (0, 1.5, -1).
Vector3 Rigidbody::worldCenterOfMass() const {
  if (node_) return position() + rotation() * node_->com;
  return transform().position() + transform().rotation() * centerOfMass();
}

// The node holds inertia for a mass of 1, so it is multiplied here: 0.1 per axis at 200 kg gives
// 20.
Vector3 Rigidbody::inertiaTensor() const {
  Vector3 unit = node_ ? node_->inertia : Vector3{0.1f, 0.1f, 0.1f};
  return unit * mass_;
}

Vector3 Rigidbody::velocity() const { return node_ ? physics_->impl().bodyVelocity(*node_) : velocity_; }

// Without a node the value waits in velocity_, where velocity() reads it back.
void Rigidbody::setVelocity(const Vector3& v) {
  if (node_) physics_->impl().setBodyVelocity(*node_, v);
  else velocity_ = v;
}

Vector3 Rigidbody::angularVelocity() const {
  return node_ ? physics_->impl().bodyAngularVelocity(*node_) : angularVelocity_;
}

void Rigidbody::setAngularVelocity(const Vector3& w) {
  if (node_) physics_->impl().setBodyAngularVelocity(*node_, w);
  else angularVelocity_ = w;
}

// Adds the spin's share, w x r, with r taken from the centre of mass. Moving at (0, 0, 10) and
// spinning at (20, 0, 0), a point 0.5 below the centre gets -10 along z, so it stands still.
Vector3 Rigidbody::getPointVelocity(const Vector3& p) const {
  return velocity() + Vector3::cross(angularVelocity(), p - worldCenterOfMass());
}

Vector3 Rigidbody::getRelativePointVelocity(const Vector3& local) const {
  return getPointVelocity(position() + rotation() * local);
}

// Without a node the force is lost, not queued for a later enable.
void Rigidbody::addForce(const Vector3& f, ForceMode mode) {
  if (node_) physics_->impl().addForce(*node_, f, mode);
}

void Rigidbody::addRelativeForce(const Vector3& f, ForceMode mode) { addForce(rotation() * f, mode); }

void Rigidbody::addTorque(const Vector3& t, ForceMode mode) {
  if (node_) physics_->impl().addTorque(*node_, t, mode);
}

void Rigidbody::addRelativeTorque(const Vector3& t, ForceMode mode) { addTorque(rotation() * t, mode); }

void Rigidbody::addForceAtPosition(const Vector3& f, const Vector3& p, ForceMode mode) {
  if (node_) physics_->impl().addForceAtPosition(*node_, f, p, mode);
}

Vector3 Rigidbody::position() const { return node_ ? physics_->impl().bodyPosition(*node_) : transform().position(); }

Quaternion Rigidbody::rotation() const {
  return node_ ? physics_->impl().bodyRotation(*node_) : transform().rotation();
}

void Rigidbody::setPosition(const Vector3& p) {
  transform().setPosition(p);
  if (node_) {
    physics_->impl().teleportBody(*node_, p, rotation());
    // Read after the transform was set, so that the sync does not take this move for one by game
    // code and teleport the body again.
    node_->seenChange = transform().changeCount();
  }
}

void Rigidbody::setRotation(const Quaternion& q) {
  transform().setRotation(q);
  if (node_) {
    physics_->impl().teleportBody(*node_, position(), q.normalized());
    node_->seenChange = transform().changeCount();
  }
}

// With a node this only records a target for the step; a second call before then overwrites the
// first. Position and rotation have separate flags, so either can be requested alone.
void Rigidbody::movePosition(const Vector3& p) {
  if (!node_) {
    transform().setPosition(p);
    return;
  }
  node_->hasMovePos = true;
  node_->movePos = p;
}

void Rigidbody::moveRotation(const Quaternion& q) {
  if (!node_) {
    transform().setRotation(q);
    return;
  }
  node_->hasMoveRot = true;
  node_->moveRot = q.normalized();
}

bool Rigidbody::isSleeping() const { return node_ && physics_->impl().bodySleeping(*node_); }

void Rigidbody::sleep() {
  if (node_) physics_->impl().sleepBody(*node_);
}

void Rigidbody::wakeUp() {
  if (node_) physics_->impl().wakeBody(*node_);
}

}  // namespace moto
