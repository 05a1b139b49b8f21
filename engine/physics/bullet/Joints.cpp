// Configurable joints on Bullet's six-axis spring constraint.
#include "engine/physics/bullet/BulletParts.h"

namespace moto {
namespace physics_detail {

// ---------------------------------------------------------------- joints

JointNode* WorldImpl::addJoint(ConfigurableJoint& j) {
  auto node = std::make_unique<JointNode>();
  JointNode* n = node.get();
  n->joint = &j;
  n->id = nextId++;
  n->world = this;
  node->slot = joints.size();
  joints.push_back(std::move(node));
  jointsDirty = true;
  return n;
}

void WorldImpl::removeJoint(JointNode* n) {
  if (!n) return;
  destroyConstraint(*n);
  n->joint->node_ = nullptr;
  swapRemove(joints, n);
}

void WorldImpl::destroyConstraint(JointNode& j) {
  if (j.own) std::erase(j.own->joints, &j);
  if (j.other) std::erase(j.other->joints, &j);
  if (j.constraint) {
    dynamics->removeConstraint(j.constraint);
    delete j.constraint;
    j.constraint = nullptr;
  }
  j.own = j.other = nullptr;
  j.inSimulation = false;
}

void WorldImpl::resolveJoint(JointNode& j) {
  ConfigurableJoint& cj = *j.joint;
  Rigidbody* ownRb = cj.getComponent<Rigidbody>();
  BodyNode* own = ownRb ? ownRb->node_ : nullptr;
  Rigidbody* otherRb = cj.connectedBody_.get();
  BodyNode* other = otherRb ? otherRb->node_ : nullptr;
  bool ok = own && (!otherRb || other) && own != other;
  if (!ok) {
    if (j.constraint) destroyConstraint(j);
    j.needsRebuild = true;
    return;
  }
  if (j.constraint && j.own == own && j.other == other && !j.needsRebuild) return;
  destroyConstraint(j);
  j.own = own;
  j.other = other;
  btTransform id = btTransform::getIdentity();
  btRigidBody& a = other ? *other->body : btTypedConstraint::getFixedBody();
  j.constraint = new btGeneric6DofSpring2Constraint(a, *own->body, id, id, RO_XYZ);
  j.constraint->setUserConstraintPtr(&j);
  own->joints.push_back(&j);
  if (other) other->joints.push_back(&j);
  j.needsRebuild = false;
  j.captureRest = true;
  j.anchorDirty = true;
  j.paramsDirty = true;
  applyJointFrames(j);
  applyJointParams(j);
  dynamics->addConstraint(j.constraint, !cj.enableCollision());
  j.inSimulation = true;
}

void WorldImpl::applyJointFrames(JointNode& j) {
  if (!j.constraint) return;
  ConfigurableJoint& cj = *j.joint;
  Transform& ot = j.own->rb->transform();
  const Vector3 pO = ot.position();
  const Quaternion qO = ot.rotation();
  const Quaternion invO = Quaternion::inverse(qO);

  Vector3 x = cj.axis_.normalized();
  if (x == Vector3{}) x = {1, 0, 0};
  Vector3 y = cj.secondaryAxis_ - x * Vector3::dot(cj.secondaryAxis_, x);
  y = y.normalized();
  if (y == Vector3{}) {
    Vector3 any = std::fabs(x.x) < 0.9f ? Vector3{1, 0, 0} : Vector3{0, 1, 0};
    y = (any - x * Vector3::dot(any, x)).normalized();
  }
  Vector3 z = Vector3::cross(x, y);
  if (cj.configuredInWorldSpace_) {
    x = invO * x;
    y = invO * y;
    z = invO * z;
  }
  j.ownBasis = basisFromAxes(x, y, z);

  Vector3 worldAnchor = ot.transformPoint(cj.anchor_);
  j.ownOrigin = invO * (worldAnchor - (pO + qO * j.own->com));

  Quaternion qA = Quaternion::identity();
  Vector3 pA;
  Transform* at = j.other ? &j.other->rb->transform() : nullptr;
  if (at) {
    qA = at->rotation();
    pA = at->position();
  }
  if (j.captureRest) {
    j.restRelative = (Quaternion::inverse(qA) * qO).normalized();
    j.captureRest = false;
  }
  if (j.anchorDirty) {
    if (cj.autoConfigureConnectedAnchor_) cj.connectedAnchor_ = at ? at->inverseTransformPoint(worldAnchor) : worldAnchor;
    j.anchorDirty = false;
  }
  Vector3 worldConnected = at ? at->transformPoint(cj.connectedAnchor_) : cj.connectedAnchor_;
  j.otherOrigin = at ? Quaternion::inverse(qA) * (worldConnected - (pA + qA * j.other->com)) : worldConnected;
  j.otherBasis = (j.restRelative * j.ownBasis).normalized();
  j.constraint->setFrames(bt(j.otherOrigin, j.otherBasis), bt(j.ownOrigin, j.ownBasis));
  wakeJoint(j);
}

void WorldImpl::wakeJoint(JointNode& j) {
  if (j.own && !j.own->rb->isKinematic()) j.own->body->activate();
  if (j.other && !j.other->rb->isKinematic()) j.other->body->activate();
}

void WorldImpl::applyJointParams(JointNode& j) {
  j.paramsDirty = false;
  if (!j.constraint) return;
  ConfigurableJoint& cj = *j.joint;
  btGeneric6DofSpring2Constraint& c = *j.constraint;
  // Bullet's own step: the fixed step split into its sub-steps.
  const float h = world.time().fixedDeltaTime() / static_cast<float>(substeps);
  c.calculateTransforms();

  // Effective mass of each axis, for the soft limits and the caps on springs
  // and dampers. A turn about an angular axis moves a body's centre of mass
  // only by its distance from that axis: a limb twisting about its own length
  // has little more than its own thin inertia, and a damper sized for a swing
  // of the whole limb would kick it round faster every step.
  btRigidBody& A = c.getRigidBodyA();
  btRigidBody& B = c.getRigidBodyB();
  auto reduced = [](float a, float b) {
    if (a <= 0) return b;
    if (b <= 0) return a;
    return a * b / (a + b);
  };
  float linearMass = reduced(A.getInvMass() > 0 ? 1 / A.getInvMass() : 0, B.getInvMass() > 0 ? 1 / B.getInvMass() : 0);
  auto angularMass = [&](int axis) {
    btVector3 ax = c.getAxis(axis);
    auto one = [&](btRigidBody& b, const btVector3& anchor) -> float {
      if (b.getInvMass() <= 0) return 0;
      btVector3 ii = b.getInvInertiaTensorWorld() * ax;
      float rot = ii.length() > 0 ? 1 / ii.length() : 0;
      const btVector3 r = anchor - b.getCenterOfMassPosition();
      const float along = r.dot(ax) / std::max(ax.length2(), btScalar(1e-12));
      return rot + (1 / b.getInvMass()) * std::max(r.length2() - along * r.dot(ax), btScalar(0));
    };
    return reduced(one(A, c.getCalculatedTransformA().getOrigin()), one(B, c.getCalculatedTransformB().getOrigin()));
  };

  const ConfigurableJointMotion* motion = cj.motion_;
  j.perStep = false;
  auto hardStop = [&](int axis, float bounce) {
    c.setBounce(axis, bounce);
    c.setParam(BT_CONSTRAINT_STOP_ERP, kJointStopErp, axis);
    c.setParam(BT_CONSTRAINT_STOP_CFM, 0, axis);
  };
  // Limits, in Bullet's measure: angles read negative for positive turns.
  float lo[6], hi[6];
  const SoftJointLimitSpring* limitSpring[6];
  float bounce[6];
  for (int i = 0; i < 3; ++i) {
    float l = std::fabs(cj.linearLimit_.limit);
    lo[i] = -l;
    hi[i] = l;
    limitSpring[i] = &cj.linearLimitSpring_;
    bounce[i] = cj.linearLimit_.bounciness;
  }
  {
    float low = cj.lowAngularXLimit_.limit * kDeg2Rad, high = cj.highAngularXLimit_.limit * kDeg2Rad;
    if (low > high) std::swap(low, high);
    float yl = std::min(std::fabs(cj.angularYLimit_.limit), 89.0f) * kDeg2Rad;
    float zl = std::fabs(cj.angularZLimit_.limit) * kDeg2Rad;
    lo[3] = -high, hi[3] = -low;
    lo[4] = -yl, hi[4] = yl;
    lo[5] = -zl, hi[5] = zl;
    limitSpring[3] = &cj.angularXLimitSpring_;
    limitSpring[4] = limitSpring[5] = &cj.angularYZLimitSpring_;
    bounce[3] = cj.lowAngularXLimit_.bounciness;
    bounce[4] = cj.angularYLimit_.bounciness;
    bounce[5] = cj.angularZLimit_.bounciness;
  }
  // Drives on several angular axes at once (a slerp drive) push through
  // Bullet's three angle rows, which are not each other's principal axes: an
  // impulse meant for one turn also spins the body about its lightest axis (a
  // limb's twist), and the rows, solved one after another, keep handing it
  // back and forth. Their springs and dampers are therefore held to a quarter
  // of what the bodies' lightest turn could take alone (Bullet's own spring
  // limit keeps the same margin); a limb lying on the ground then stays still
  // instead of buzzing its way across the road.
  float sharedAngularMass = FLT_MAX;
  {
    int driven = 0;
    for (int a = 3; a < 6; ++a) {
      if (motion[a] == ConfigurableJointMotion::Locked) continue;
      const JointDrive& d = cj.rotationDriveMode_ == RotationDriveMode::Slerp ? cj.drive_[5] : a == 3 ? cj.drive_[3] : cj.drive_[4];
      if (d.positionSpring > 0 || d.positionDamper > 0) ++driven;
    }
    if (driven > 1) {
      // The lightest turn of each body whatever the pose: the angle rows move
      // against the bodies as the joint bends, so a bound read from the axes
      // of the moment would go stale.
      auto lightest = [](btRigidBody& b) -> float {
        if (b.getInvMass() <= 0) return 0;
        const btVector3 inv = b.getInvInertiaDiagLocal();
        const float most = std::max(inv.x(), std::max(inv.y(), inv.z()));
        return most > 0 ? 1 / most : 0;
      };
      sharedAngularMass = 0.25f * reduced(lightest(A), lightest(B));
    }
  }
  Vector3 angTarget = eulerXYZ(cj.targetRotation_);
  for (int axis = 0; axis < 6; ++axis) {
    JointNode::Axis& ax = j.axes[axis];
    ax = {};
    ConfigurableJointMotion mode = motion[axis];
    float m = axis < 3 ? linearMass : angularMass(axis - 3);
    // Bullet's springs and dampers are explicit: a spring is stable below
    // m / h^2, and a damper above m / h reverses the motion it meant to slow.
    float kCap = m > 0 ? m / (h * h) : FLT_MAX;
    float cCap = m > 0 ? m / h : FLT_MAX;
    ax.soft = mode == ConfigurableJointMotion::Limited && limitSpring[axis]->spring > 0;
    if (mode == ConfigurableJointMotion::Locked) c.setLimit(axis, 0, 0);
    else if (mode == ConfigurableJointMotion::Free || ax.soft) c.setLimit(axis, 1, -1);
    else c.setLimit(axis, lo[axis], hi[axis]);
    hardStop(axis, bounce[axis]);
    if (ax.soft) {
      ax.limitK = std::min(limitSpring[axis]->spring, kCap);
      ax.limitC = std::min(std::max(limitSpring[axis]->damper, 0.0f), cCap);
      ax.lo = lo[axis];
      ax.hi = hi[axis];
      j.perStep = true;
    }

    // The drive of this axis.
    const JointDrive& d = axis < 3 ? cj.drive_[axis]
                          : cj.rotationDriveMode_ == RotationDriveMode::Slerp ? cj.drive_[5]
                          : axis == 3 ? cj.drive_[3]
                                      : cj.drive_[4];
    float sense = axis < 3 ? 1.0f : -1.0f;
    float target = axis < 3 ? cj.targetPosition_[axis] : angTarget[axis - 3];
    float targetVel = sense * (axis < 3 ? cj.targetVelocity_[axis] : cj.targetAngularVelocity_[axis - 3]);
    bool active = mode != ConfigurableJointMotion::Locked && (d.positionSpring > 0 || d.positionDamper > 0);
    float k = std::max(d.positionSpring, 0.0f), damper = std::max(d.positionDamper, 0.0f);
    c.enableMotor(axis, false);
    c.enableSpring(axis, false);
    if (active && (k > 0 || targetVel == 0)) {
      // A spring (or a damper alone) pulling towards the target; the damper
      // pulls towards the target velocity by moving the spring's rest.
      ax.drive = true;
      const float dm = axis < 3 ? m : std::min(m, sharedAngularMass);
      ax.k = std::min(k, dm > 0 ? dm / (h * h) : FLT_MAX);
      ax.c = std::min(damper, dm > 0 ? dm / h : FLT_MAX);
      ax.eq = k > 0 ? target + damper / k * targetVel : 0;
      ax.maxForce = d.maximumForce < FLT_MAX * 0.5f ? std::max(d.maximumForce, 0.0f) : -1;
      if (ax.maxForce >= 0) j.perStep = true;
      c.enableSpring(axis, true);
      c.setStiffness(axis, ax.k, false);
      c.setDamping(axis, ax.c, true);
      c.setEquilibriumPoint(axis, ax.eq);
    } else if (active) {
      // A damper with a target velocity and no spring: a velocity motor.
      c.enableMotor(axis, true);
      c.setServo(axis, false);
      c.setTargetVelocity(axis, targetVel);
      c.setMaxMotorForce(axis, std::min(d.maximumForce, damper * std::fabs(targetVel)));
    }
  }
  if (j.perStep) jointStep(j);
  wakeJoint(j);

  // Solver passes: the larger of the two bodies' wishes.
  int iters = 0;
  if (j.own) iters = std::max(iters, j.own->rb->solverIterations_);
  if (j.other) iters = std::max(iters, j.other->rb->solverIterations_);
  c.setOverrideNumSolverIterations(iters > 0 ? iters : -1);
}

// Per step: sprung limits become springs while the axis is past them (added
// to the drive's own spring), and capped drives pull no harder than allowed.
void WorldImpl::jointStep(JointNode& j) {
  if (!j.constraint) return;
  btGeneric6DofSpring2Constraint& c = *j.constraint;
  c.calculateTransforms();
  btRigidBody& A = c.getRigidBodyA();
  btRigidBody& B = c.getRigidBodyB();
  for (int axis = 0; axis < 6; ++axis) {
    const JointNode::Axis& ax = j.axes[axis];
    if (!ax.soft && !(ax.drive && ax.maxForce >= 0)) continue;
    float x = axis < 3 ? c.getRelativePivotPosition(axis) : c.getAngle(axis - 3);
    float k = ax.drive ? ax.k : 0, damp = ax.drive ? ax.c : 0, eq = ax.drive ? ax.eq : 0;
    if (ax.drive && ax.maxForce >= 0) {
      // Rate of the axis, for the damper's share of the cap.
      float rate;
      if (axis < 3) {
        btVector3 dir = c.getCalculatedTransformA().getBasis().getColumn(axis);
        btVector3 pa = c.getCalculatedTransformA().getOrigin(), pb = c.getCalculatedTransformB().getOrigin();
        rate = (B.getVelocityInLocalPoint(pb - B.getCenterOfMassPosition()) -
                A.getVelocityInLocalPoint(pa - A.getCenterOfMassPosition()))
                   .dot(dir);
      } else {
        rate = (B.getAngularVelocity() - A.getAngularVelocity()).dot(c.getAxis(axis - 3));
      }
      // Spring and damper together give at most the maximum force: both are
      // scaled back by the same share when they would give more.
      float rateSense = axis < 3 ? 1.0f : -1.0f;  // Bullet's angles turn the other way
      float force = k * (eq - x) - damp * rate * rateSense;
      if (std::fabs(force) > ax.maxForce) {
        float share = std::fabs(force) > 0 ? ax.maxForce / std::fabs(force) : 0;
        eq = x + (eq - x) * share;
        damp *= share;
      }
    }
    if (ax.soft) {
      float edge = x < ax.lo ? ax.lo : (x > ax.hi ? ax.hi : x);
      if (edge != x) {
        // Two springs in parallel make one, resting between their rests.
        float total = k + ax.limitK;
        eq = total > 0 ? (k * eq + ax.limitK * edge) / total : edge;
        k = total;
        damp += ax.limitC;
      }
    }
    bool on = k > 0 || damp > 0;
    c.enableSpring(axis, on);
    if (on) {
      c.setStiffness(axis, k, false);
      c.setDamping(axis, damp, true);
      c.setEquilibriumPoint(axis, eq);
    }
  }
}

void WorldImpl::projectJoint(JointNode& j) {
  ConfigurableJoint& cj = *j.joint;
  if (!j.constraint || cj.projectionMode_ != JointProjectionMode::PositionAndRotation) return;
  for (int i = 0; i < 3; ++i)
    if (cj.motion_[i] != ConfigurableJointMotion::Locked) return;
  btRigidBody& B = *j.own->body;
  if (B.isStaticOrKinematicObject()) return;
  j.constraint->calculateTransforms();
  btVector3 pa = j.constraint->getCalculatedTransformA().getOrigin();
  btVector3 pb = j.constraint->getCalculatedTransformB().getOrigin();
  float d = (pb - pa).length();
  float limit = std::max(cj.projectionDistance_, 0.0f);
  if (d <= limit || d <= 0) return;
  btTransform t = B.getWorldTransform();
  t.setOrigin(t.getOrigin() + (pa - pb) * (1 - limit / d));
  B.setWorldTransform(t);
  B.setInterpolationWorldTransform(t);
}

Vector3 WorldImpl::jointOffset(const JointNode& j) const {
  if (!j.constraint) return {};
  j.constraint->calculateTransforms();
  return {j.constraint->getRelativePivotPosition(0), j.constraint->getRelativePivotPosition(1),
          j.constraint->getRelativePivotPosition(2)};
}

Vector3 WorldImpl::jointAngles(const JointNode& j) const {
  if (!j.constraint) return {};
  j.constraint->calculateTransforms();
  // Bullet reads positive turns as negative angles.
  return Vector3{j.constraint->getAngle(0), j.constraint->getAngle(1), j.constraint->getAngle(2)} * -kRad2Deg;
}


}  // namespace physics_detail
}  // namespace moto
