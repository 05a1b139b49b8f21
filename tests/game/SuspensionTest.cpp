// The sprung fork and swing arm: how the joints are set up, what the owner
// publishes on the network tick, and how the other peers and the decorative
// meshes follow.
#include <gtest/gtest.h>

#include "PoseFixture.h"
#include "engine/physics/BoxCollider.h"
#include "game/motorcycle/SuspencaoMoto.h"
#include "net/NetworkObject.h"

using namespace moto;
using namespace moto::game;
using ridetest::Ride;

namespace {

// Spawns a bike on flat ground, poses its fork and swing arm by hand or feeds them network values,
// runs the world, then reads back joints, published values and meshes. Each test starts with
// spawn(), which points bikeObject and s at the newest bike. The accessors below go through those
// two pointers, so they follow the latest spawn and are unusable before the first.
struct Suspension : ::testing::Test {
  Ride r{"Empty"};
  GameObject* bikeObject = nullptr;
  SuspencaoMoto* s = nullptr;
  Suspension() {
    GameObject* ground = r.w().createObject("Ground");
    // A box 1 high centred at -0.5 puts the ground's top face at y = 0.
    ground->transform().setPosition({0, -0.5f, 0});
    ground->addComponent<BoxCollider>()->setSize({20, 1, 20});
  }
  // The bike, set up by its first frame, then held still and exactly level
  // with the fork and swing arm back at their start poses, so that only the
  // suspension component moves them. `otherPeer`: a bike another player owns.
  void spawn(bool enable, bool otherPeer, float x = 0) {
    const Vector3 at{x, 0.33f, 0};
    bikeObject = r.w().instantiate("Bike0", at);
    if (otherPeer) bikeObject->getComponent<net::NetworkObject>()->setOwnerClientId(9);
    s = bikeObject->getComponent<SuspencaoMoto>();
    // Both the flag and the owner are set before the first frame runs, so the bike's setup already
    // sees them. Setting them later would test a switch on a running bike instead.
    s->enable = enable;
    r.run(1.0f / 60);
    posetest::holdStill(*bikeObject->getComponent<fisicaandamoto>());
    bikeObject->transform().setPositionAndRotation(at, Quaternion::identity());
    fork().setLocalPosition(s->fSuspensionInitialPos);
    arm().setLocalRotation(s->rSuspensionAngleInitialRot);
  }
  Transform& fork() { return s->fSuspension->transform(); }
  Transform& arm() { return s->rSuspension->transform(); }
  Transform& forkMesh() { return s->frontSuspensionMesh->transform(); }
  Transform& handles() { return bikeObject->getComponent<fisicaandamoto>()->motoGeometry.handles->transform(); }
  Vector3 springScale() { return s->spring->transform().localScale(); }
  ConfigurableJoint& forkJoint() { return *s->fSuspension->getComponent<ConfigurableJoint>(); }
  ConfigurableJoint& armJoint() { return *s->rSuspension->getComponent<ConfigurableJoint>(); }
};

}  // namespace

TEST_F(Suspension, EnabledItSpringsTheForkAndSwingArmDisabledItLocksThem) {
  spawn(true, false);
  EXPECT_EQ(forkJoint().yMotion(), ConfigurableJointMotion::Limited);
  EXPECT_FLOAT_EQ(forkJoint().linearLimit().limit, 0.01f);
  EXPECT_FLOAT_EQ(forkJoint().linearLimitSpring().spring, 10000);
  EXPECT_FLOAT_EQ(forkJoint().linearLimitSpring().damper, 500);
  // The drives are compared with the component's own fields, so retuning those keeps the test
  // valid. The limit's 0.01, 10000 and 500 are fixed here and must change along with the code.
  EXPECT_FLOAT_EQ(forkJoint().yDrive().positionSpring, s->frontSpring);
  EXPECT_EQ(forkJoint().yDrive().maximumForce, kInfinity);
  EXPECT_EQ(armJoint().angularXMotion(), ConfigurableJointMotion::Free);
  EXPECT_FLOAT_EQ(armJoint().angularXDrive().positionDamper, s->rearDamper);

  // The first bike stays in the world, so this one stands 3 units aside. From here the joint
  // accessors read the second bike.
  spawn(false, false, 3);
  EXPECT_EQ(forkJoint().yMotion(), ConfigurableJointMotion::Locked);
  EXPECT_EQ(armJoint().angularXMotion(), ConfigurableJointMotion::Locked);
}

TEST_F(Suspension, OtherPeersPoseFromThePublishedValuesTheMeshesFollowOnlyWhenEnabled) {
  for (bool enable : {true, false}) {
    SCOPED_TRACE(enable ? "enabled" : "disabled");
    spawn(enable, true);
    const Vector3 forkStart = s->fSuspensionInitialPos;
    const Vector3 springStart = springScale();
    const Quaternion meshStart = forkMesh().rotation();
    s->fSuspensionElevation.applyRemote(0.03f);
    s->rSuspensionAngle.applyRemote(10.0f);
    // Turning the handles gives the fork mesh something to follow. Without it the enabled and
    // disabled cases would look alike.
    handles().setLocalRotation(Quaternion::euler(0, 20, 0));
    r.run(0.1f);
    EXPECT_NEAR(Vector3::distance(fork().localPosition(), forkStart + Vector3{0, 0.03f, 0}), 0, 1e-5f);
    EXPECT_NEAR(Quaternion::angle(arm().localRotation(), Quaternion::euler(10, 0, 0)), 0, 0.01f);
    if (enable) {
      EXPECT_NEAR(Quaternion::angle(forkMesh().rotation(), handles().rotation()), 0, 0.01f);
      // The published 10 degrees on a level bike shorten the spring by 10/20 = 0.5.
      EXPECT_NEAR(springScale().y, s->initialSpringScale.y - 0.5f, 1e-3f);
    } else {
      EXPECT_NEAR(Quaternion::angle(forkMesh().rotation(), meshStart), 0, 0.01f);
      EXPECT_EQ(springScale(), springStart);
    }
    // Both passes spawn at x = 0, so the old bike must go before the next one arrives.
    r.w().destroy(bikeObject);
  }
}

TEST_F(Suspension, ThePublishedTravelHasNoSignAndOtherPeersShowItAsExtension) {
  spawn(true, false);
  const Vector3 forkStart = s->fSuspensionInitialPos;
  fork().setLocalPosition(forkStart + Vector3{0, -0.02f, 0});  // pushed in
  arm().setLocalRotation(Quaternion::euler(-5, 0, 0));         // turned up
  r.run(0.1f);  // three network ticks
  EXPECT_NEAR(s->fSuspensionElevation.value(), 0.02f, 1e-4f);
  EXPECT_NEAR(s->rSuspensionAngle.value(), 5, 0.02f);

  // The same two numbers reach a copy of the bike on another peer.
  const float travel = s->fSuspensionElevation.value(), turn = s->rSuspensionAngle.value();
  spawn(true, true, 3);
  s->fSuspensionElevation.applyRemote(travel);
  s->rSuspensionAngle.applyRemote(turn);
  r.run(1.0f / 60);
  // forkStart comes from the first bike. It serves for the second because both are local positions
  // of the same template, whatever their place in the world.
  EXPECT_NEAR(fork().localPosition().y - forkStart.y, 0.02f, 1e-4f) << "above its start, not below";
  EXPECT_NEAR(wrapAngle180(arm().localEulerAngles().x), 5, 0.02f) << "nose-down turn, not nose-up";
}

TEST_F(Suspension, ATurnUnderAboutASixthOfADegreeIsPublishedAsExactlyZero) {
  spawn(true, false);
  struct Case {
    float degrees, published, tolerance;
  } cases[] = {{0.1f, 0, 0}, {-0.15f, 0, 0}, {0.25f, 0.25f, 0.02f}, {2, 2, 0.01f}, {0, 0, 0}};
  for (auto& c : cases) {
    arm().setLocalRotation(Quaternion::euler(c.degrees, 0, 0));
    // Ticking directly runs no frame, so physics cannot move the arm between posing and
    // publishing.
    s->Tick();
    if (c.tolerance == 0) {
      EXPECT_EQ(s->rSuspensionAngle.value(), 0.0f) << c.degrees;
    } else {
      EXPECT_NEAR(s->rSuspensionAngle.value(), c.published, c.tolerance) << c.degrees;
    }
  }
}

TEST_F(Suspension, TheSpringShortensOnlyForSwingArmPitchesStrictlyBetweenZeroAndTwenty) {
  spawn(true, false);
  const float y0 = s->initialSpringScale.y;
  struct Step {
    // The order matters: a pitch outside the range leaves the spring as the step before set it. So
    // 0 keeps the 0.5 from pitch 10, while 20, 30 and -5 keep the 0.25 from pitch 5. Inside the
    // range the cut is pitch/20 off the initial scale, not off the current one: 19 gives 0.95.
    float pitch, springY;
  } steps[] = {
      {10, y0 - 0.5f}, {0, y0 - 0.5f},  {5, y0 - 0.25f}, {20, y0 - 0.25f},
      {30, y0 - 0.25f}, {-5, y0 - 0.25f}, {19, y0 - 0.95f},
  };
  for (auto& st : steps) {
    arm().setRotation(Quaternion::euler(st.pitch, 0, 0));  // in world terms, as the spring reads it
    r.run(1.0f / 60);
    EXPECT_NEAR(springScale().y, st.springY, 1e-4f) << "pitch " << st.pitch;
    EXPECT_EQ(springScale().x, 1.0f);
  }
}
