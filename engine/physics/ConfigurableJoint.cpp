/*
 * Holds a joint's settings and tells the physics layer what to refresh when one changes. The
 * setters store the value and, while a node exists, raise a flag on it instead of touching the
 * Bullet constraint. There are four kinds of change: parameters, rest orientation, anchors, and a
 * full rebuild when the bodies or their mutual collision change. Before onEnable or after
 * onDisable there is no node, so setters only store.
 */
#include "engine/physics/ConfigurableJoint.h"

#include "engine/physics/PhysicsInternal.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "engine/scene/Fields.h"
#include "engine/scene/World.h"

namespace moto {

void SoftJointLimit::reflect(Fields& f) {
  f("limit", limit, field::range(-1e4, 1e4));
  f("bounciness", bounciness, field::range(0, 1));
  f("contactDistance", contactDistance, field::range(0, 1e4));
}

void SoftJointLimitSpring::reflect(Fields& f) {
  f("spring", spring, field::range(0, 1e12));
  f("damper", damper, field::range(0, 1e12));
}

void JointDrive::reflect(Fields& f) {
  f("positionSpring", positionSpring, field::range(0, 1e12));
  f("positionDamper", positionDamper, field::range(0, 1e12));
  f("maximumForce", maximumForce, field::range(0, INFINITY));
}

ConfigurableJoint::ConfigurableJoint() = default;

ConfigurableJoint::~ConfigurableJoint() {
  // onDisable clears node_, so the node is not removed twice when the joint was disabled or
  // destroyed through its hooks first.
  if (node_ && physics_) physics_->impl().removeJoint(node_);
}

void ConfigurableJoint::reflect(Fields& f) {
  f("connectedBody", connectedBody_);
  f("anchor", anchor_, field::range(-1e4, 1e4));
  f("axis", axis_, field::range(-1e4, 1e4));
  f("secondaryAxis", secondaryAxis_, field::range(-1e4, 1e4));
  f("autoConfigureConnectedAnchor", autoConfigureConnectedAnchor_);
  f("connectedAnchor", connectedAnchor_, field::range(-1e4, 1e4));
  f("configuredInWorldSpace", configuredInWorldSpace_);
  f("swapBodies", swapBodies_);
  f("enableCollision", enableCollision_);
  f("enablePreprocessing", enablePreprocessing_);
  static const char* motionNames[6] = {"xMotion", "yMotion", "zMotion", "angularXMotion", "angularYMotion",
                                       "angularZMotion"};
  // The array order is the index order of setMotion: 0 to 2 linear x, y, z, then 3 to 5 angular.
  // The value is checked after it is read, so a 3 in the content for yMotion is reported under
  // that name.
  for (int i = 0; i < 6; ++i) {
    f(motionNames[i], motion_[i]);
    int m = static_cast<int>(motion_[i]);
    if (m < 0 || m > 2) f.fail(motionNames[i], "expected 0 (locked), 1 (limited) or 2 (free)");
  }
  f("linearLimit", linearLimit_);
  f("linearLimitSpring", linearLimitSpring_);
  f("lowAngularXLimit", lowAngularXLimit_);
  f("highAngularXLimit", highAngularXLimit_);
  f("angularXLimitSpring", angularXLimitSpring_);
  f("angularYLimit", angularYLimit_);
  f("angularZLimit", angularZLimit_);
  f("angularYZLimitSpring", angularYZLimitSpring_);
  static const char* driveNames[6] = {"xDrive", "yDrive", "zDrive", "angularXDrive", "angularYZDrive", "slerpDrive"};
  // Same order as setDrive's indices, so slerpDrive is drive_[5]; reordering the names would load
  // drives into the wrong axes.
  for (int i = 0; i < 6; ++i) f(driveNames[i], drive_[i]);
  f("rotationDriveMode", rotationDriveMode_);
  f("targetPosition", targetPosition_, field::range(-1e4, 1e4));
  f("targetVelocity", targetVelocity_, field::range(-1e4, 1e4));
  f("targetRotation", targetRotation_);
  f("targetAngularVelocity", targetAngularVelocity_, field::range(-1e4, 1e4));
  f("projectionMode", projectionMode_);
  f("projectionDistance", projectionDistance_, field::range(0, 1e4));
  f("projectionAngle", projectionAngle_, field::range(0, 180));
}

void ConfigurableJoint::awake() {}

void ConfigurableJoint::onEnable() {
  physics_ = &world().get<PhysicsWorld>();
  // The guard keeps one node per joint; physics_ is set before it, so wherever node_ is non-null
  // physics_ is valid too.
  if (!node_) node_ = physics_->impl().addJoint(*this);
}

void ConfigurableJoint::onDisable() {
  if (node_) physics_->impl().removeJoint(node_);
  node_ = nullptr;
}

void ConfigurableJoint::onDestroy() { onDisable(); }

void ConfigurableJoint::paramsChanged() {
  if (node_) node_->paramsDirty = true;
}

void ConfigurableJoint::frameChanged() {
  // Only the rest orientation is taken again; the constraint object is kept.
  if (node_) node_->captureRest = true;
}

void ConfigurableJoint::anchorChanged() {
  if (node_) node_->anchorDirty = true;
}

void ConfigurableJoint::rebuild() {
  if (!node_) return;
  // Two flags are needed: this one marks the joint, and jointsDirty tells the world that some
  // joint has work waiting.
  node_->needsRebuild = true;
  physics_->impl().jointsDirty = true;
}

void ConfigurableJoint::setConnectedBody(Rigidbody* body) {
  // A reference whose body was destroyed counts as changed even if the pointers compare equal, so
  // the joint still gets rebuilt.
  if (connectedBody_.get() == body && !connectedBody_.destroyed()) return;
  connectedBody_ = body;
  rebuild();
}

void ConfigurableJoint::setAnchor(const Vector3& a) {
  if (a == anchor_) return;
  anchor_ = a;
  anchorChanged();
}

// Setting the axes re-captures the rest orientation even with the same value.
void ConfigurableJoint::setAxis(const Vector3& a) {
  axis_ = a;
  frameChanged();
}

// No equality test here, as in setAxis: setting the same value again must still capture the
// bodies' present relative orientation as the rest.
void ConfigurableJoint::setSecondaryAxis(const Vector3& a) {
  secondaryAxis_ = a;
  frameChanged();
}

void ConfigurableJoint::setAutoConfigureConnectedAnchor(bool on) {
  if (on == autoConfigureConnectedAnchor_) return;
  autoConfigureConnectedAnchor_ = on;
  anchorChanged();
}

void ConfigurableJoint::setConnectedAnchor(const Vector3& a) {
  if (a == connectedAnchor_) return;
  connectedAnchor_ = a;
  // In automatic mode the connected anchor is computed, so the value given here is stored but
  // triggers nothing. It matters once setAutoConfigureConnectedAnchor(false) is called, which
  // marks the anchors itself.
  if (!autoConfigureConnectedAnchor_) anchorChanged();
}

void ConfigurableJoint::setConfiguredInWorldSpace(bool on) {
  // An unchanged value is not skipped, since callers may set it just to capture the rest again.
  configuredInWorldSpace_ = on;
  frameChanged();
}

void ConfigurableJoint::setSwapBodies(bool on) {
  swapBodies_ = on;
  frameChanged();
}

void ConfigurableJoint::setEnableCollision(bool on) {
  if (on == enableCollision_) return;
  enableCollision_ = on;
  // Goes through a rebuild rather than paramsChanged, unlike the limits and drives.
  rebuild();
}

void ConfigurableJoint::setMotion(int i, ConfigurableJointMotion m) {
  // The index is not checked; the public setters pass 0 to 5. Repeating the current motion leaves
  // the node untouched.
  if (motion_[i] == m) return;
  motion_[i] = m;
  paramsChanged();
}

void ConfigurableJoint::setDrive(int i, const JointDrive& d) {
  if (drive_[i] == d) return;
  drive_[i] = d;
  paramsChanged();
}

// Generates the setters that differ only in member and type. Each compares the whole value first,
// so changing just the bounciness of a limit still marks the parameters, while a game that sets
// the same target every frame pays one comparison.
#define MOTO_JOINT_SETTER(Name, member, Type) \
  void ConfigurableJoint::Name(const Type& v) { \
    if (member == v) return;                  \
    member = v;                               \
    paramsChanged();                          \
  }
MOTO_JOINT_SETTER(setLinearLimit, linearLimit_, SoftJointLimit)
MOTO_JOINT_SETTER(setLinearLimitSpring, linearLimitSpring_, SoftJointLimitSpring)
MOTO_JOINT_SETTER(setLowAngularXLimit, lowAngularXLimit_, SoftJointLimit)
MOTO_JOINT_SETTER(setHighAngularXLimit, highAngularXLimit_, SoftJointLimit)
MOTO_JOINT_SETTER(setAngularXLimitSpring, angularXLimitSpring_, SoftJointLimitSpring)
MOTO_JOINT_SETTER(setAngularYLimit, angularYLimit_, SoftJointLimit)
MOTO_JOINT_SETTER(setAngularZLimit, angularZLimit_, SoftJointLimit)
MOTO_JOINT_SETTER(setAngularYZLimitSpring, angularYZLimitSpring_, SoftJointLimitSpring)
MOTO_JOINT_SETTER(setTargetPosition, targetPosition_, Vector3)
MOTO_JOINT_SETTER(setTargetVelocity, targetVelocity_, Vector3)
MOTO_JOINT_SETTER(setTargetRotation, targetRotation_, Quaternion)
MOTO_JOINT_SETTER(setTargetAngularVelocity, targetAngularVelocity_, Vector3)
#undef MOTO_JOINT_SETTER

void ConfigurableJoint::setRotationDriveMode(RotationDriveMode m) {
  if (m == rotationDriveMode_) return;
  rotationDriveMode_ = m;
  paramsChanged();
}

// Without a node this gives zero, which a joint sitting exactly at its target frame also reads, so
// zero alone does not show that the joint is active.
Vector3 ConfigurableJoint::currentOffset() const { return node_ ? physics_->impl().jointOffset(*node_) : Vector3{}; }

Vector3 ConfigurableJoint::currentAngles() const { return node_ ? physics_->impl().jointAngles(*node_) : Vector3{}; }

}  // namespace moto
