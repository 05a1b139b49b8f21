// Rigid bodies as a game sees them: falling, resting, drag, forces, centre of
// mass, frozen axes, kinematic moves and transform sync.
#include <cmath>

#include "tests/engine/physics/PhysicsTestSupport.h"

namespace moto::test {
namespace {

using BodyTest = PhysicsScene;

TEST_F(BodyTest, FallsUnderGravityAndRestsOnTheGround) {
  ground();
  Rigidbody* rb = box({0, 5, 0});
  steps(10);  // 0.2 s of free fall: about 0.2 m down
  EXPECT_NEAR(rb->transform().position().y, 5 - 0.5f * 9.81f * 0.2f * 0.2f, 0.05f);
  EXPECT_LT(rb->velocity().y, -1.5f);
  steps(150);
  EXPECT_NEAR(rb->transform().position().y, 0.5f, 0.05f);
  EXPECT_NEAR(rb->velocity().magnitude(), 0, 0.05f);
}

TEST_F(BodyTest, DragLosesTheSameShareOfSpeedWhateverTheStep) {
  // With drag d the speed falls by exp(-d) per second, at 0.02 s and at 0.01 s.
  for (float step : {0.02f, 0.01f}) {
    World world(quietOptions());
    world.time().setFixedDeltaTime(step);
    GameObject* g = world.createObject("Body");
    auto* rb = g->addComponent<Rigidbody>();
    rb->setUseGravity(false);
    rb->setDrag(2);
    rb->setAngularDrag(1);
    rb->setVelocity({10, 0, 0});
    rb->setAngularVelocity({0, 2, 0});
    int n = static_cast<int>(std::lround(1.0f / step));
    for (int i = 0; i < n; ++i) world.frame(step);
    EXPECT_NEAR(rb->velocity().x, 10 * std::exp(-2.0f), 0.01f) << "step " << step;
    EXPECT_NEAR(rb->angularVelocity().y, 2 * std::exp(-1.0f), 0.01f) << "step " << step;
  }
}

TEST_F(BodyTest, ForceModesScaleByMassOrNotAndActAtOnceOrOverTheStep) {
  struct Case {
    ForceMode mode;
    float expectedSpeed;  // after one 0.02 s step, mass 2, vector 10
  };
  const Case cases[] = {
      {ForceMode::Force, 10 / 2.0f * 0.02f},
      {ForceMode::Acceleration, 10 * 0.02f},
      {ForceMode::Impulse, 10 / 2.0f},
      {ForceMode::VelocityChange, 10},
  };
  for (const Case& c : cases) {
    Rigidbody* rb = floating(2);
    rb->addForce({10, 0, 0}, c.mode);
    steps(1);
    EXPECT_NEAR(rb->velocity().x, c.expectedSpeed, 1e-3f) << static_cast<int>(c.mode);
    // Continuous forces last one step only.
    steps(1);
    EXPECT_NEAR(rb->velocity().x, c.expectedSpeed, 1e-3f) << static_cast<int>(c.mode);
    w.destroyImmediate(&rb->gameObject());
  }
}

TEST_F(BodyTest, TorqueInAccelerationModeIgnoresInertiaAndRelativeTorqueUsesLocalAxes) {
  Rigidbody* rb = floating(5);
  rb->gameObject().addComponent<BoxCollider>()->setSize({1, 2, 3});
  rb->setMaxAngularVelocity(kInfinity);
  rb->transform().setRotation(Quaternion::angleAxis(90, {0, 1, 0}));  // local x is world -z
  steps(1);
  rb->addRelativeTorque({3, 0, 0}, ForceMode::Acceleration);
  steps(1);
  expectNear(rb->angularVelocity(), Vector3{0, 0, -3 * 0.02f}, 1e-3f);
}

TEST_F(BodyTest, ForceAtAnOffsetPointAlsoTurnsTheBody) {
  Rigidbody* rb = floating(1);
  rb->gameObject().addComponent<SphereCollider>()->setRadius(0.5f);
  rb->addForceAtPosition({0, 0, 10}, {1, 0, 0}, ForceMode::Impulse);
  steps(1);
  EXPECT_NEAR(rb->velocity().z, 10, 1e-3f);
  // Torque r x F = (1,0,0) x (0,0,10) = (0,-10,0).
  EXPECT_LT(rb->angularVelocity().y, -1);
}

TEST_F(BodyTest, AngularSpeedIsCappedAtSevenUnlessUnlimited) {
  Rigidbody* capped = floating(1);
  capped->setAngularVelocity({0, 50, 0});
  Rigidbody* free = floating(1);
  free->setMaxAngularVelocity(kInfinity);
  free->setAngularVelocity({0, 50, 0});
  steps(1);
  EXPECT_NEAR(capped->angularVelocity().magnitude(), 7, 1e-3f);
  EXPECT_NEAR(free->angularVelocity().magnitude(), 50, 1e-3f);
}

TEST_F(BodyTest, FastSpinTurnsByItsFullAngularVelocityEachStep) {
  // A wheel at 100 rad/s turns 2 rad per 0.02 s step, past Bullet's own cap
  // of a quarter turn per step.
  Rigidbody* rb = floating(1);
  rb->gameObject().addComponent<SphereCollider>();
  rb->setMaxAngularVelocity(kInfinity);
  rb->setAngularVelocity({100, 0, 0});
  steps(1);
  Quaternion expected = Quaternion::angleAxis(2 * kRad2Deg, {1, 0, 0});
  EXPECT_LT(Quaternion::angle(rb->rotation(), expected), 0.5f);
}

TEST_F(BodyTest, SubstepsKeepForcesAndGravityForTheWholeStep) {
  physics.setSubsteps(4);
  Rigidbody* pushed = floating(2);
  Rigidbody* falling = box({5, 10, 0});
  pushed->addForce({10, 0, 0});
  steps(1);
  EXPECT_NEAR(pushed->velocity().x, 10 / 2.0f * 0.02f, 1e-4f);
  EXPECT_NEAR(falling->velocity().y, -9.81f * 0.02f, 1e-3f);
  steps(9);
  EXPECT_NEAR(falling->velocity().y, -9.81f * 0.2f, 1e-2f);
  EXPECT_NEAR(pushed->velocity().x, 0.1f, 1e-4f);  // the force lasted one step
}

TEST_F(BodyTest, CentreOfMassChangeKeepsVelocityAndMovesTheBalancePoint) {
  ground();
  Rigidbody* rb = box({0, 3, 0}, {1, 0.5f, 2}, 10);
  rb->setUseGravity(false);
  rb->setVelocity({0, 0, 4});
  steps(1);
  EXPECT_NEAR(rb->centerOfMass().z, 0, 1e-5f);
  rb->setCenterOfMass({0, 0, 0.8f});
  expectNear(rb->velocity(), {0, 0, 4}, 1e-4f);
  expectNear(rb->worldCenterOfMass(), rb->transform().position() + Vector3{0, 0, 0.8f}, 1e-3f);
  Vector3 before = rb->transform().position();
  rb->setCenterOfMass({0, 0, 0.8f});  // same value again: nothing happens
  steps(5);
  // The object keeps moving at 4 m/s and does not jump when the centre moves.
  EXPECT_NEAR(rb->transform().position().z - before.z, 4 * 0.1f, 1e-3f);
  expectNear(rb->velocity(), {0, 0, 4}, 1e-3f);
  rb->resetCenterOfMass();
  EXPECT_NEAR(rb->centerOfMass().z, 0, 1e-5f);
  expectNear(rb->velocity(), {0, 0, 4}, 1e-3f);
}

TEST_F(BodyTest, OffCentreMassTipsAPlankOverItsHeavyEnd) {
  // A plank balanced on a narrow ridge stays level with its centre in the middle...
  staticBox({0, 0, 0}, {4, 1, 0.2f}, "Ridge");
  Rigidbody* plank = box({0, 0.75f, 0}, {0.5f, 0.5f, 4}, 10);
  steps(50);
  EXPECT_LT(Quaternion::angle(plank->rotation(), Quaternion::identity()), 1);
  // ...and tips towards +z once the centre of mass sits there.
  plank->setCenterOfMass({0, 0, 1.5f});
  steps(25);
  EXPECT_LT(plank->transform().forward().y, -0.1f);
}

TEST_F(BodyTest, FrozenAxesStayPut) {
  Rigidbody* rb = floating(1);
  rb->gameObject().addComponent<BoxCollider>();
  rb->setUseGravity(true);
  rb->setConstraints(RigidbodyConstraints::FreezePositionY | RigidbodyConstraints::FreezeRotation);
  rb->addForce({5, 0, 0}, ForceMode::VelocityChange);
  rb->addTorque({0, 0, 5}, ForceMode::VelocityChange);
  steps(20);
  EXPECT_NEAR(rb->transform().position().y, 0, 1e-4f);
  EXPECT_NEAR(rb->transform().position().x, 5 * 0.4f, 1e-2f);
  EXPECT_LT(Quaternion::angle(rb->rotation(), Quaternion::identity()), 0.01f);
}

TEST_F(BodyTest, MovedTransformTeleportsTheBodyKeepingItsVelocity) {
  Rigidbody* rb = floating(1);
  rb->setVelocity({1, 0, 0});
  steps(1);
  rb->transform().setPosition({10, 5, 0});
  steps(1);
  EXPECT_NEAR(rb->transform().position().x, 10.02f, 1e-3f);
  EXPECT_NEAR(rb->transform().position().y, 5, 1e-3f);
  expectNear(rb->velocity(), {1, 0, 0}, 1e-4f);
}

TEST_F(BodyTest, ChildBodyUnderAMovingBodyGetsItsOwnPose) {
  Rigidbody* parent = floating(1);
  parent->setVelocity({1, 0, 0});
  GameObject* child = w.createObject("Child", &parent->gameObject());
  child->transform().setLocalPosition({0, 2, 0});
  auto* crb = child->addComponent<Rigidbody>();
  crb->setUseGravity(false);
  crb->setVelocity({0, 0, 1});
  steps(10);
  // Each keeps its own motion: the parent's write-back does not drag the child.
  expectNear(parent->transform().position(), {0.2f, 0, 0}, 1e-3f);
  expectNear(child->transform().position(), {0, 2, 0.2f}, 1e-3f);
}

TEST_F(BodyTest, KinematicBodyFollowsMovePositionAndPushesADynamicOne) {
  ground();
  GameObject* pusherObj = w.createObject("Pusher");
  pusherObj->transform().setPosition({-2, 0.5f, 0});
  auto* pusher = pusherObj->addComponent<Rigidbody>();
  pusher->setIsKinematic(true);
  pusherObj->addComponent<BoxCollider>();
  Rigidbody* target = box({0, 0.5f, 0}, {1, 1, 1}, 1);
  steps(5);
  for (int i = 0; i < 50; ++i) {
    pusher->movePosition(pusher->position() + Vector3{0.04f, 0, 0});
    steps(1);
  }
  EXPECT_NEAR(pusherObj->transform().position().x, 0, 1e-3f);
  EXPECT_NEAR(pusher->velocity().x, 2, 0.05f);
  EXPECT_GT(target->transform().position().x, 0.8f);  // shoved ahead of it
}

TEST_F(BodyTest, SleepingBodyStaysStillUntilWokenOrPushed) {
  ground();
  Rigidbody* rb = box({0, 0.5f, 0});
  steps(200);
  EXPECT_TRUE(rb->isSleeping());
  rb->addForce({0, 500, 0});
  EXPECT_FALSE(rb->isSleeping());
  steps(1);
  EXPECT_GT(rb->velocity().y, 1);
}

TEST_F(BodyTest, DisabledBodyLeavesTheSimulationAndComesBackWithItsVelocity) {
  Rigidbody* rb = floating(1);
  rb->setVelocity({0, 0, 3});
  steps(1);
  EXPECT_EQ(physics.bodyCount(), 1u);
  rb->setEnabled(false);
  EXPECT_EQ(physics.bodyCount(), 0u);
  Vector3 p = rb->transform().position();
  steps(5);
  expectNear(rb->transform().position(), p, 1e-6f);
  rb->setEnabled(true);
  steps(1);
  expectNear(rb->velocity(), {0, 0, 3}, 1e-4f);
}

}  // namespace
}  // namespace moto::test

namespace moto::test {
namespace {

using WorldEdge = PhysicsScene;

TEST_F(WorldEdge, ABodyThatFallsOffOrRunsAwayIsRemovedWithALine) {
  staticBox({0, -0.5f, 0}, {20, 1, 20}, "Strip");  // the lowest static collider: floor at -101 m
  Rigidbody* resting = box({0, 0.5f, 0}, {1, 1, 1}, 1, "Resting");
  Rigidbody* off = box({30, 5, 0}, {1, 1, 1}, 1, "OffTheEdge");  // beside the strip: falls for ever
  Rigidbody* flung = floating();
  flung->gameObject().setName("Flung");
  flung->setVelocity({6.7e9f, 0, 0});  // what a zero-size collider once did to a bike
  Rigidbody* broken = floating();
  broken->gameObject().setName("Broken");
  broken->setVelocity({NAN, 0, 0});
  steps(1);
  EXPECT_NEAR(physics.floorHeight(), -101, 1e-3f);
  // Caught within the step; they may already be gone, so look them up by name.
  auto caught = [&](const char* name) {
    GameObject* g = w.find(name);
    return !g || !g->activeSelf();
  };
  EXPECT_TRUE(caught("Flung"));
  EXPECT_TRUE(caught("Broken"));
  steps(260);  // 5.2 s: more than the 4.6 s it takes to fall 106 m
  EXPECT_EQ(w.find("OffTheEdge"), nullptr);
  EXPECT_EQ(w.find("Flung"), nullptr);
  EXPECT_EQ(w.find("Broken"), nullptr);
  ASSERT_EQ(w.find("Resting"), &resting->gameObject());
  const auto& errors = w.log().errors();
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_NE(errors[0].find("'Flung' it ran away at"), std::string::npos) << errors[0];
  EXPECT_NE(errors[1].find("'Broken' its "), std::string::npos) << errors[1];
  EXPECT_NE(errors[2].find("'OffTheEdge' it fell below the world"), std::string::npos) << errors[2];
  (void)off;
}

TEST_F(WorldEdge, AHandlerMayKeepTheBodyWhichIsStoppedWhereItWas) {
  ground();
  Rigidbody* rb = floating();
  rb->transform().setPosition({0, 2, 0});
  std::string seen;
  physics.setRunawayHandler([&](Rigidbody& body, const std::string& why) {
    seen = why;
    body.setPosition({0, 1, 0});
    return true;
  });
  rb->setVelocity({0, 0, 1e6f});
  steps(1);
  EXPECT_NE(seen.find("ran away"), std::string::npos);
  steps(1);
  expectNear(rb->transform().position(), {0, 1, 0}, 1e-3f);
  EXPECT_NEAR(rb->velocity().magnitude(), 0, 1e-3f);
  EXPECT_TRUE(w.log().errors().empty()) << "the handler says what it did";
}

}  // namespace
}  // namespace moto::test
