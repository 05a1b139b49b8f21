#pragma once
// A six-axis joint between the body on this object and connectedBody (or the
// world when there is none), built on Bullet's btGeneric6DofSpring2Constraint.
//
// Joint frame. axis is the joint's x, secondaryAxis (made perpendicular) its
// y, and z = cross(x, y); both are in this object's local axes, or in world
// axes with configuredInWorldSpace. The frame sits at anchor (local to this
// object) on this body and at connectedAnchor on the connected body (its local
// space; world space when there is none). With autoConfigureConnectedAnchor the
// connected anchor is computed so that the two anchors coincide now; this
// happens when the joint enters the simulation, when connectedBody changes and
// when anchor or autoConfigureConnectedAnchor changes.
//
// Rest orientation. The joint measures rotation relative to the relative
// orientation the two bodies had when the frame was last captured: when the
// joint enters the simulation, when connectedBody changes, and whenever axis,
// secondaryAxis, configuredInWorldSpace or swapBodies is set, even to the value
// it already has (so a game can turn a body and then re-set the axis to make
// the new orientation the joint's rest, as a steered wheel does). Capturing
// reads the transforms' current poses and costs a few rotations.
//
// Mapping onto Bullet (connected body, or Bullet's fixed body for the world,
// is Bullet's body A; this body is B):
//   Locked        lower = upper = 0
//   Limited       linear: [-linearLimit.limit, +linearLimit.limit] on each limited
//                 axis (a box, where the common engines use a sphere);
//                 angular x: [lowAngularXLimit, highAngularXLimit] degrees;
//                 angular y: +-angularYLimit (Bullet caps it at 89 degrees);
//                 angular z: +-angularZLimit.
//                 Bullet measures a positive turn about an axis as a negative
//                 angle; the layer converts, so limits, targets and
//                 currentAngles() all read positive for positive turns.
//   Free          lower > upper
//   Limit spring  (spring > 0) makes the limit soft: the axis is left free and,
//                 before each step it is past the limit, the limit's spring and
//                 damper are added to the axis's spring, resting at the limit.
//                 Without a spring the stop is hard (error reduction 0.6).
//                 bounciness sets Bullet's limit bounce.
//   Drives        each free or limited axis with positionSpring or positionDamper
//                 gets Bullet's spring: stiffness = positionSpring, damping =
//                 positionDamper, rest = target (+ damper/spring times the
//                 target velocity, which makes the damper pull towards the target
//                 velocity). A drive with no spring and a target velocity is a
//                 velocity motor of at most maximumForce. A finite maximumForce
//                 caps spring and damper together: before each step both are
//                 scaled back when they would pull harder. Bullet's springs are
//                 explicit, so a stiffness above (effective mass) / step^2 is
//                 lowered to that (a 1 kg limb at 0.02 s: 2500 N/m), and a
//                 damper above (effective mass) / step likewise. An angular
//                 axis's effective mass counts the bodies' distance from that
//                 axis, not from the anchor (a limb's twist is light). When
//                 several angular axes are driven (slerp) all of them are held
//                 to a quarter of the bounds of the two bodies' lightest turn
//                 (their smallest principal inertia, whatever the pose), since
//                 Bullet's angle rows pass impulses between them.
//                 Linear axes use xDrive/yDrive/zDrive; angular x uses angularXDrive,
//                 y and z angularYZDrive; rotationDriveMode Slerp uses slerpDrive
//                 for all three angular axes (Bullet springs each Euler angle, which
//                 matches a slerp drive for moderate angles).
//   Targets       targetPosition: where this body's anchor is driven to, in the
//                 joint frame of the connected body. targetRotation: the rotation
//                 of this body's joint frame relative to its rest that the drives
//                 pull towards. targetVelocity, targetAngularVelocity: joint-frame
//                 rates. (Some engines read un-swapped joints' targets inverted;
//                 here they always read as written.)
//   swapBodies    accepted; it does not change how targets read (above).
//   Projection    PositionAndRotation: after a step, if the anchors are further
//                 apart than projectionDistance (all linear axes locked), this
//                 body is moved back to that distance. The angle is not used.
//   enableCollision false: the two bodies do not collide with each other.
//   enablePreprocessing: accepted, no effect.
//   Solver passes: the larger solverIterations of the two bodies, if set.
// Setters with the value already set cost one comparison (except those that
// capture the rest orientation, above); any other change applies before the
// next step and wakes both bodies.
#include <cfloat>

#include "engine/core/Math.h"
#include "engine/scene/Component.h"
#include "engine/scene/Object.h"

namespace moto {

class Rigidbody;
class PhysicsWorld;
namespace physics_detail {
struct JointNode;
struct WorldImpl;
}

enum class ConfigurableJointMotion { Locked, Limited, Free };
enum class RotationDriveMode { XYAndZ, Slerp };
enum class JointProjectionMode { None, PositionAndRotation };

struct SoftJointLimit {
  float limit = 0;            // metres for linear, degrees for angular
  float bounciness = 0;
  float contactDistance = 0;  // accepted, no effect
  bool operator==(const SoftJointLimit&) const = default;
  void reflect(Fields& f);
};

struct SoftJointLimitSpring {
  float spring = 0;
  float damper = 0;
  bool operator==(const SoftJointLimitSpring&) const = default;
  void reflect(Fields& f);
};

struct JointDrive {
  float positionSpring = 0;
  float positionDamper = 0;
  float maximumForce = FLT_MAX;
  bool operator==(const JointDrive&) const = default;
  void reflect(Fields& f);
};

class ConfigurableJoint : public Component {
 public:
  ConfigurableJoint();
  ~ConfigurableJoint() override;

  // --- bodies and frame ---
  Rigidbody* connectedBody() const { return connectedBody_.get(); }
  void setConnectedBody(Rigidbody* body);
  const Vector3& anchor() const { return anchor_; }
  void setAnchor(const Vector3& a);
  const Vector3& axis() const { return axis_; }
  void setAxis(const Vector3& a);
  const Vector3& secondaryAxis() const { return secondaryAxis_; }
  void setSecondaryAxis(const Vector3& a);
  bool autoConfigureConnectedAnchor() const { return autoConfigureConnectedAnchor_; }
  void setAutoConfigureConnectedAnchor(bool on);
  const Vector3& connectedAnchor() const { return connectedAnchor_; }
  void setConnectedAnchor(const Vector3& a);
  bool configuredInWorldSpace() const { return configuredInWorldSpace_; }
  void setConfiguredInWorldSpace(bool on);
  bool swapBodies() const { return swapBodies_; }
  void setSwapBodies(bool on);
  bool enableCollision() const { return enableCollision_; }
  void setEnableCollision(bool on);
  bool enablePreprocessing() const { return enablePreprocessing_; }
  void setEnablePreprocessing(bool on) { enablePreprocessing_ = on; }

  // --- motions ---
  ConfigurableJointMotion xMotion() const { return motion_[0]; }
  ConfigurableJointMotion yMotion() const { return motion_[1]; }
  ConfigurableJointMotion zMotion() const { return motion_[2]; }
  ConfigurableJointMotion angularXMotion() const { return motion_[3]; }
  ConfigurableJointMotion angularYMotion() const { return motion_[4]; }
  ConfigurableJointMotion angularZMotion() const { return motion_[5]; }
  void setXMotion(ConfigurableJointMotion m) { setMotion(0, m); }
  void setYMotion(ConfigurableJointMotion m) { setMotion(1, m); }
  void setZMotion(ConfigurableJointMotion m) { setMotion(2, m); }
  void setAngularXMotion(ConfigurableJointMotion m) { setMotion(3, m); }
  void setAngularYMotion(ConfigurableJointMotion m) { setMotion(4, m); }
  void setAngularZMotion(ConfigurableJointMotion m) { setMotion(5, m); }

  // --- limits ---
  const SoftJointLimit& linearLimit() const { return linearLimit_; }
  void setLinearLimit(const SoftJointLimit& l);
  const SoftJointLimitSpring& linearLimitSpring() const { return linearLimitSpring_; }
  void setLinearLimitSpring(const SoftJointLimitSpring& s);
  const SoftJointLimit& lowAngularXLimit() const { return lowAngularXLimit_; }
  void setLowAngularXLimit(const SoftJointLimit& l);
  const SoftJointLimit& highAngularXLimit() const { return highAngularXLimit_; }
  void setHighAngularXLimit(const SoftJointLimit& l);
  const SoftJointLimitSpring& angularXLimitSpring() const { return angularXLimitSpring_; }
  void setAngularXLimitSpring(const SoftJointLimitSpring& s);
  const SoftJointLimit& angularYLimit() const { return angularYLimit_; }
  void setAngularYLimit(const SoftJointLimit& l);
  const SoftJointLimit& angularZLimit() const { return angularZLimit_; }
  void setAngularZLimit(const SoftJointLimit& l);
  const SoftJointLimitSpring& angularYZLimitSpring() const { return angularYZLimitSpring_; }
  void setAngularYZLimitSpring(const SoftJointLimitSpring& s);

  // --- drives and targets ---
  const JointDrive& xDrive() const { return drive_[0]; }
  const JointDrive& yDrive() const { return drive_[1]; }
  const JointDrive& zDrive() const { return drive_[2]; }
  const JointDrive& angularXDrive() const { return drive_[3]; }
  const JointDrive& angularYZDrive() const { return drive_[4]; }
  const JointDrive& slerpDrive() const { return drive_[5]; }
  void setXDrive(const JointDrive& d) { setDrive(0, d); }
  void setYDrive(const JointDrive& d) { setDrive(1, d); }
  void setZDrive(const JointDrive& d) { setDrive(2, d); }
  void setAngularXDrive(const JointDrive& d) { setDrive(3, d); }
  void setAngularYZDrive(const JointDrive& d) { setDrive(4, d); }
  void setSlerpDrive(const JointDrive& d) { setDrive(5, d); }
  RotationDriveMode rotationDriveMode() const { return rotationDriveMode_; }
  void setRotationDriveMode(RotationDriveMode m);
  const Vector3& targetPosition() const { return targetPosition_; }
  void setTargetPosition(const Vector3& p);
  const Vector3& targetVelocity() const { return targetVelocity_; }
  void setTargetVelocity(const Vector3& v);
  const Quaternion& targetRotation() const { return targetRotation_; }
  void setTargetRotation(const Quaternion& q);
  const Vector3& targetAngularVelocity() const { return targetAngularVelocity_; }
  void setTargetAngularVelocity(const Vector3& w);

  // --- projection ---
  JointProjectionMode projectionMode() const { return projectionMode_; }
  void setProjectionMode(JointProjectionMode m) { projectionMode_ = m; }
  float projectionDistance() const { return projectionDistance_; }
  void setProjectionDistance(float d) { projectionDistance_ = d; }
  float projectionAngle() const { return projectionAngle_; }
  void setProjectionAngle(float degrees) { projectionAngle_ = degrees; }

  // --- state read back from the last step ---
  // This body's anchor relative to the connected frame, in joint axes (metres).
  Vector3 currentOffset() const;
  // The joint's turn from its rest as Euler angles in degrees (x, y, z in the
  // order Bullet applies them); a turn about one axis alone reads as that angle.
  Vector3 currentAngles() const;

  void reflect(Fields& f) override;
  void awake() override;
  void onEnable() override;
  void onDisable() override;
  void onDestroy() override;

  physics_detail::JointNode* node() const { return node_; }

 private:
  friend struct physics_detail::WorldImpl;
  void setMotion(int i, ConfigurableJointMotion m);
  void setDrive(int i, const JointDrive& d);
  void paramsChanged();     // limits, drives, targets, motions
  void frameChanged();      // rest orientation re-captured
  void anchorChanged();     // connected anchor recomputed when automatic
  void rebuild();           // a new Bullet constraint (bodies changed)

  Ref<Rigidbody> connectedBody_;
  Vector3 anchor_{};
  Vector3 axis_{1, 0, 0};
  Vector3 secondaryAxis_{0, 1, 0};
  bool autoConfigureConnectedAnchor_ = true;
  Vector3 connectedAnchor_{};
  bool configuredInWorldSpace_ = false;
  bool swapBodies_ = false;
  bool enableCollision_ = false;
  bool enablePreprocessing_ = true;
  ConfigurableJointMotion motion_[6] = {ConfigurableJointMotion::Free, ConfigurableJointMotion::Free,
                                        ConfigurableJointMotion::Free, ConfigurableJointMotion::Free,
                                        ConfigurableJointMotion::Free, ConfigurableJointMotion::Free};
  SoftJointLimit linearLimit_;
  SoftJointLimitSpring linearLimitSpring_;
  SoftJointLimit lowAngularXLimit_;
  SoftJointLimit highAngularXLimit_;
  SoftJointLimitSpring angularXLimitSpring_;
  SoftJointLimit angularYLimit_;
  SoftJointLimit angularZLimit_;
  SoftJointLimitSpring angularYZLimitSpring_;
  JointDrive drive_[6];
  RotationDriveMode rotationDriveMode_ = RotationDriveMode::XYAndZ;
  Vector3 targetPosition_{};
  Vector3 targetVelocity_{};
  Quaternion targetRotation_{};
  Vector3 targetAngularVelocity_{};
  JointProjectionMode projectionMode_ = JointProjectionMode::None;
  float projectionDistance_ = 0.1f;
  float projectionAngle_ = 180.0f;

  PhysicsWorld* physics_ = nullptr;
  physics_detail::JointNode* node_ = nullptr;
};

}  // namespace moto
