// Configurable joints: locked, limited and free axes, drives, soft limits,
// re-captured rest orientation and connected bodies changed at run time.
#include "engine/physics/ConfigurableJoint.h"
#include "engine/physics/CapsuleCollider.h"
#include "tests/engine/physics/PhysicsTestSupport.h"

namespace moto::test {
namespace {

using M = ConfigurableJointMotion;

class JointTest : public PhysicsScene {
 protected:
  ConfigurableJoint* joint(Rigidbody* rb, M linear, M angular) {
    auto* j = rb->gameObject().addComponent<ConfigurableJoint>();
    j->setXMotion(linear);
    j->setYMotion(linear);
    j->setZMotion(linear);
    j->setAngularXMotion(angular);
    j->setAngularYMotion(angular);
    j->setAngularZMotion(angular);
    return j;
  }
};

TEST_F(JointTest, LockedJointToTheWorldHoldsABodyAgainstGravity) {
  Rigidbody* rb = box({0, 5, 0}, {1, 1, 1}, 10);
  joint(rb, M::Locked, M::Locked);
  rb->addTorque({0, 0, 50}, ForceMode::Impulse);
  steps(50);
  expectNear(rb->transform().position(), {0, 5, 0}, 0.01f);
  EXPECT_LT(Quaternion::angle(rb->rotation(), Quaternion::identity()), 1);
}

TEST_F(JointTest, LimitedAxisStopsAtTheLimitAndFreeAxesMove) {
  Rigidbody* rb = box({0, 5, 0}, {1, 1, 1}, 1);
  auto* j = joint(rb, M::Locked, M::Locked);
  j->setYMotion(M::Limited);
  j->setLinearLimit({0.3f});
  rb->setVelocity({2, 0, 0});  // x is locked: this must not carry it away
  steps(60);
  expectNear(rb->transform().position(), {0, 4.7f, 0}, 0.02f);
  j->setYMotion(M::Free);
  steps(20);
  EXPECT_LT(rb->transform().position().y, 4.0f);
}

TEST_F(JointTest, FreeAngularXMakesAHingeThatSwingsAroundTheAnchor) {
  // A pendulum: the anchor 1 m above the body, turning about world x only.
  Rigidbody* rb = ball({0, 4, 0}, 0.2f, 1);
  auto* j = joint(rb, M::Locked, M::Locked);
  j->setAngularXMotion(M::Free);
  j->setAnchor({0, 1, 0});
  rb->setVelocity({0, 0, 3});
  float maxZ = 0;
  for (int i = 0; i < 40; ++i) {
    steps(1);
    Vector3 p = rb->transform().position();
    EXPECT_NEAR(Vector3::distance(p, {0, 5, 0}), 1, 0.02f);
    EXPECT_NEAR(p.x, 0, 0.01f);
    maxZ = std::max(maxZ, p.z);
  }
  EXPECT_GT(maxZ, 0.6f);
}

TEST_F(JointTest, LinearDrivePullsTheBodyToTheTargetPosition) {
  Rigidbody* rb = box({0, 5, 0}, {1, 1, 1}, 1);
  rb->setUseGravity(false);
  auto* j = joint(rb, M::Locked, M::Locked);
  j->setYMotion(M::Free);
  j->setYDrive({200, 20});
  j->setTargetPosition({0, 0.5f, 0});
  steps(150);
  EXPECT_NEAR(rb->transform().position().y, 5.5f, 0.02f);
  EXPECT_NEAR(j->currentOffset().y, 0.5f, 0.02f);
  // A target change takes effect on the next steps.
  j->setTargetPosition({0, -0.5f, 0});
  steps(150);
  EXPECT_NEAR(rb->transform().position().y, 4.5f, 0.02f);
}

TEST_F(JointTest, AngularDrivesPullToTheTargetRotationInBothModes) {
  for (RotationDriveMode mode : {RotationDriveMode::XYAndZ, RotationDriveMode::Slerp}) {
    Rigidbody* rb = box({0, 5, 0}, {1, 1, 1}, 1);
    rb->setUseGravity(false);
    auto* j = joint(rb, M::Locked, M::Free);
    j->setRotationDriveMode(mode);
    j->setAngularXDrive({30, 3});
    j->setAngularYZDrive({30, 3});
    j->setSlerpDrive({30, 3});
    Quaternion target = Quaternion::angleAxis(40, {1, 0, 0});
    j->setTargetRotation(target);
    steps(200);
    EXPECT_LT(Quaternion::angle(rb->rotation(), target), 2) << static_cast<int>(mode);
    EXPECT_NEAR(j->currentAngles().x, 40, 2) << static_cast<int>(mode);
    w.destroyImmediate(&rb->gameObject());
  }
}

TEST_F(JointTest, AngularXLimitsBoundTheTurnOnEachSide) {
  // Pushed either way about x, the body stops at +60 or -10 degrees.
  for (float spin : {8.0f, -8.0f}) {
    Rigidbody* rb = box({0, 5, 0}, {1, 1, 1}, 1);
    rb->setUseGravity(false);
    auto* j = joint(rb, M::Locked, M::Locked);
    j->setAngularXMotion(M::Limited);
    j->setLowAngularXLimit({-10});
    j->setHighAngularXLimit({60});
    for (int i = 0; i < 60; ++i) {
      rb->addTorque({spin, 0, 0}, ForceMode::Acceleration);
      steps(1);
    }
    float expected = spin > 0 ? 60.0f : -10.0f;
    Quaternion q = Quaternion::angleAxis(expected, {1, 0, 0});
    EXPECT_LT(Quaternion::angle(rb->rotation(), q), 3) << spin;
    EXPECT_NEAR(j->currentAngles().x, expected, 3) << spin;
    w.destroyImmediate(&rb->gameObject());
  }
}

TEST_F(JointTest, SoftLinearLimitGivesWayInProportionToItsSpring) {
  // The fork: 1 cm of hard-free travel, then a spring of 2000 N/m. A 20 kg
  // body sags 196 N / 2000 N/m = 0.098 m past the limit.
  Rigidbody* rb = box({0, 5, 0}, {0.5f, 0.5f, 0.5f}, 20);
  auto* j = joint(rb, M::Locked, M::Locked);
  j->setYMotion(M::Limited);
  j->setLinearLimit({0.01f});
  j->setLinearLimitSpring({2000, 300});
  steps(200);
  EXPECT_NEAR(5 - rb->transform().position().y, 0.01f + 20 * 9.81f / 2000, 0.02f);
}

TEST_F(JointTest, SettingTheAxisAgainMakesThePresentOrientationTheRest) {
  // A steered wheel: game code turns the wheel, then re-sets the axis.
  Rigidbody* frame = box({0, 5, 0}, {1, 0.5f, 2}, 100, "Frame");
  frame->setUseGravity(false);
  Rigidbody* wheel = ball({0, 5, 2}, 0.3f, 10, "Wheel");
  wheel->setUseGravity(false);
  auto* j = joint(wheel, M::Locked, M::Locked);
  j->setAngularXMotion(M::Free);
  j->setConnectedBody(frame);
  steps(2);
  Quaternion steered = Quaternion::angleAxis(30, {0, 1, 0});
  for (int i = 0; i < 30; ++i) {
    wheel->transform().setRotation(steered);
    j->setAxis({1, 0, 0});
    steps(1);
  }
  EXPECT_LT(Quaternion::angle(wheel->rotation(), steered), 1);
  // The frame was not twisted by a joint fighting the steering.
  EXPECT_LT(frame->angularVelocity().magnitude(), 0.05f);
  EXPECT_LT(Quaternion::angle(frame->rotation(), Quaternion::identity()), 1);
  // Without re-setting the axis the locked joint turns the wheel back.
  wheel->transform().setRotation(Quaternion::identity());
  j->setAxis({1, 0, 0});
  steps(1);
  wheel->transform().setRotation(steered);
  steps(60);
  EXPECT_LT(Quaternion::angle(wheel->rotation(), Quaternion::identity()), 10);
}

TEST_F(JointTest, ConnectedBodyCanChangeAtRunTime) {
  Rigidbody* a = box({-3, 5, 0}, {1, 1, 1}, 1, "A");
  Rigidbody* b = box({3, 5, 0}, {1, 1, 1}, 1, "B");
  a->setIsKinematic(true);
  b->setIsKinematic(true);
  Rigidbody* held = ball({0, 5, 0}, 0.3f, 1, "Held");
  auto* j = joint(held, M::Locked, M::Free);
  j->setConnectedBody(a);
  steps(5);
  for (int i = 0; i < 20; ++i) {
    a->movePosition(a->position() + Vector3{0, 0.05f, 0});
    steps(1);
  }
  EXPECT_NEAR(held->transform().position().y, 6, 0.05f);  // rode up with A
  j->setConnectedBody(b);
  steps(1);
  for (int i = 0; i < 20; ++i) {
    b->movePosition(b->position() + Vector3{0, 0, 0.05f});
    steps(1);
  }
  expectNear(held->transform().position(), {0, 6, 1}, 0.05f);  // now it follows B
  // With the connected body gone it is held by the world where it is.
  w.destroyImmediate(&b->gameObject());
  steps(30);
  expectNear(held->transform().position(), {0, 6, 1}, 0.05f);
  EXPECT_EQ(physics.jointCount(), 1u);
}

TEST_F(JointTest, JoinedBodiesDoNotCollideUnlessAsked) {
  Rigidbody* a = box({0, 5, 0}, {1, 1, 1}, 1, "A");
  a->setIsKinematic(true);
  Rigidbody* b = box({0, 5, 0.5f}, {1, 1, 1}, 1, "B");  // overlapping A
  b->setUseGravity(false);
  auto* j = joint(b, M::Free, M::Free);
  j->setConnectedBody(a);
  steps(20);
  EXPECT_NEAR(b->transform().position().z, 0.5f, 0.01f);
  j->setEnableCollision(true);
  steps(20);
  EXPECT_GT(b->transform().position().z, 0.9f);  // pushed out
}

TEST_F(JointTest, FiniteMaximumForceLimitsTheDrivesPull) {
  // 5 N cannot hold 1 kg up against gravity; the unlimited drive can.
  Rigidbody* weak = box({0, 5, 0}, {1, 1, 1}, 1, "Weak");
  Rigidbody* strong = box({3, 5, 0}, {1, 1, 1}, 1, "Strong");
  for (Rigidbody* rb : {weak, strong}) {
    auto* j = joint(rb, M::Locked, M::Locked);
    j->setYMotion(M::Free);
    j->setYDrive({2000, 100, rb == weak ? 5.0f : FLT_MAX});
  }
  steps(60);
  EXPECT_LT(weak->transform().position().y, 4);
  EXPECT_NEAR(strong->transform().position().y, 5, 0.02f);
}

TEST_F(JointTest, DisabledJointLetsGoAndHoldsAgainWhenEnabled) {
  Rigidbody* rb = box({0, 5, 0}, {1, 1, 1}, 1);
  auto* j = joint(rb, M::Locked, M::Locked);
  steps(5);
  j->setEnabled(false);
  steps(10);
  EXPECT_LT(rb->transform().position().y, 4.9f);
  float y = rb->transform().position().y;
  rb->setVelocity({});
  j->setEnabled(true);  // holds it where it is now
  steps(30);
  EXPECT_NEAR(rb->transform().position().y, y, 0.02f);
}

// A ragdoll's arm on the ground: an upper arm and a bent forearm, thin
// capsules jointed with damped slerp drives, as the crash ragdoll has them. A
// damper sized for swinging a whole limb once kicked the forearm round its own
// length faster every step (its twist has a fraction of that inertia), and
// the arm never came to rest.
TEST_F(JointTest, ALimbWithDampedSlerpDrivesComesToRest) {
  physics.setSubsteps(4);  // as the game steps
  ground();
  Rigidbody* chest = box({0, 0.11f, 0}, {0.36f, 0.22f, 0.4f}, 23, "Chest");
  auto limb = [&](const char* name, const Vector3& at, const Quaternion& rot, float mass, float radius, float length,
                  Rigidbody* parent, const Vector3& axis, const Vector3& secondary) {
    GameObject* g = w.createObject(name);
    g->transform().setPositionAndRotation(at, rot);
    auto* rb = g->addComponent<Rigidbody>();
    rb->setMass(mass);
    rb->setAngularDrag(3);
    rb->setMaxAngularVelocity(kInfinity);
    rb->setSolverIterations(4);
    auto* c = g->addComponent<CapsuleCollider>();
    c->setDirection(0);
    c->setRadius(radius);
    c->setHeight(length);
    c->setCenter({length / 2 - 0.03f, 0, 0});
    auto* j = joint(rb, M::Locked, M::Limited);
    j->setConnectedBody(parent);
    j->setAxis(axis);
    j->setSecondaryAxis(secondary);
    j->setRotationDriveMode(RotationDriveMode::Slerp);
    j->setSlerpDrive({40, 2, 2000});
    return std::pair{rb, j};
  };
  auto [arm, shoulder] = limb("Arm", {0.2f, 0.06f, 0.15f}, Quaternion::identity(), 2.1f, 0.055f, 0.36f, chest,
                              {0, 0, 1}, {0, 1, 0});
  shoulder->setLowAngularXLimit({-80});
  shoulder->setHighAngularXLimit({80});
  shoulder->setAngularYLimit({80});
  shoulder->setAngularZLimit({85});
  auto [fore, elbow] = limb("Fore", {0.5f, 0.06f, 0.15f}, Quaternion::euler(0, -60, 0), 1.7f, 0.045f, 0.44f, arm,
                            {0, 1, 0}, {1, 0, 0});
  elbow->setLowAngularXLimit({0});
  elbow->setHighAngularXLimit({145});
  elbow->setAngularYLimit({5});
  elbow->setAngularZLimit({5});
  arm->setAngularVelocity({3, 0, 0});
  steps(150);
  float fastest = 0;
  for (int i = 0; i < 50; ++i) {
    steps(1);
    for (Rigidbody* b : {arm, fore}) fastest = std::max(fastest, b->angularVelocity().magnitude());
  }
  EXPECT_LT(fastest, 0.1f) << "rad/s in the last second";
}

}  // namespace
}  // namespace moto::test
