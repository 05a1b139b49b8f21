// The bike controller's set-up, its physics step and the input mapper, on the
// real bike template.
#include <gtest/gtest.h>

#include "RideFixture.h"
#include "engine/platform/Preferences.h"
#include "game/motorcycle/butoesdoandroid.h"
#include "game/motorcycle/giradirecao.h"
#include "game/rider/duralperso.h"
#include "net/NetworkObject.h"

using namespace moto;
using namespace moto::game;
using ridetest::Ride;

TEST(Bike, GearAndProgressFollowTheSpeed) {
  struct Case {
    float speed;
    int gear;
    float ratio;
  } cases[] = {{0, 1, 0}, {12, 3, 0.4f}, {30, 5, 1}, {24.9f, 5, 0.98f}, {5, 2, 0}, {100, 5, 1}};
  for (auto& c : cases) {
    auto [g, r] = fisicaandamoto::GearFor(c.speed, 5);
    EXPECT_EQ(g, c.gear) << c.speed;
    EXPECT_NEAR(r, c.ratio, 1e-4) << c.speed;
  }
}

TEST(Bike, WakesLevelKeepingItsHeading) {
  Ride r("Empty");
  GameObject* bike = r.w().instantiate("Bike0", {0, 2, 0}, Quaternion::euler(25, 130, -40));
  ASSERT_NE(bike, nullptr) << r.w().log().errors().back();
  Vector3 e = bike->transform().eulerAngles();
  EXPECT_NEAR(e.x, 0, 1e-3);
  EXPECT_NEAR(e.y, 130, 1e-3);
  EXPECT_NEAR(e.z, 0, 1e-3);
}

TEST(Bike, TheOwnersNameComesFromThePreferences) {
  struct Case {
    bool stored;
    std::string value;
    std::string published;
  } cases[] = {{false, "", "Guest"}, {true, "", ""}, {true, "Ana", "Ana"},
               {true, std::string(40, 'x'), std::string(32, 'x')}};
  for (auto& c : cases) {
    Ride r("Empty");
    if (c.stored) r.w().get<Preferences>().setString("playername", c.value);
    r.w().instantiate("Bike0");
    r.run(0.05f);
    ASSERT_NE(r.bike(), nullptr);
    EXPECT_EQ(r.bike()->playerName.value().str(), c.published);
  }
}

TEST(Bike, OtherPeersOnlySpinTheWheels) {
  Ride r("Empty");
  GameObject* bike = r.w().instantiate("Bike0", {0, 0.33f, 0});
  bike->getComponent<net::NetworkObject>()->setOwnerClientId(9);
  auto* ctl = bike->getComponent<fisicaandamoto>();
  r.run(0.1f);
  EXPECT_FALSE(fisicaandamoto::Owner(r.w())) << "not the local player's bike";
  EXPECT_FALSE(ctl->isNameSet);
  ctl->customAccelerationAxis = 1;
  ctl->rawCustomAccelerationAxis = 2;
  ctl->deltaAngularVelocity.applyRemote(10.0f);
  Quaternion front = ctl->motoGeometry.fVisualWheel->transform().child(0)->rotation();
  Quaternion rear = ctl->motoGeometry.rVisualWheel->transform().rotation();
  r.run(0.5f);
  EXPECT_GT(Quaternion::angle(front, ctl->motoGeometry.fVisualWheel->transform().child(0)->rotation()), 1.0f);
  EXPECT_GT(Quaternion::angle(rear, ctl->motoGeometry.rVisualWheel->transform().rotation()), 1.0f);
  Vector3 v = ctl->rb->velocity();
  EXPECT_LT(Vector3(v.x, 0, v.z).magnitude(), 0.05f) << "no drive on another peer";
  ctl->playerName.applyRemote(net::FixedString32("Bia"));
  r.run(0.05f);
  EXPECT_TRUE(ctl->isNameSet);
}

TEST(Bike, TheOwnerReferenceOutlivesTheBikeAsAbsent) {
  Ride r("Empty");
  GameObject* bike = r.w().instantiate("Bike0");
  r.run(0.05f);
  ASSERT_TRUE(fisicaandamoto::Owner(r.w()));
  r.w().destroy(bike);
  r.run(0.05f);
  EXPECT_FALSE(fisicaandamoto::Owner(r.w()));
  EXPECT_TRUE(fisicaandamoto::Owner(r.w()).destroyed());
  EXPECT_TRUE(r.w().log().errors().empty()) << r.w().log().errors().front();
}

TEST(Bike, HalfASecondFrontWheelCountsAsNone) {
  Ride r;
  r.run(1.0f / 60);
  auto* b = r.bike();
  // Only the visual half of a second front wheel: every second-wheel step is skipped.
  b->motoGeometry.secondaryFVisualWheel = b->motoGeometry.rVisualWheel;
  EXPECT_FALSE(b->secondWheelPresent());
  r.script("0 down Forward\n");
  r.run(2);
  EXPECT_GT(r.speed(), 5);
  EXPECT_TRUE(r.w().log().errors().empty());
}

TEST(Bike, SteeringExactlyZeroUnderThrottleMovesTheCentreOfMassForward) {
  Ride r;
  r.script("0 down Forward\n");
  r.run(1);
  auto* b = r.bike();
  const float base = b->centerOfMassOffset.z;
  EXPECT_GT(b->rb->centerOfMass().z, base + 0.4f);
  b->customSteerAxis = 1e-6f;  // the smallest steering puts it back
  r.run(0.05f);
  EXPECT_NEAR(b->rb->centerOfMass().z, base, 1e-4);
}

TEST(Bike, AskingForAWheelieKeepsTheCentreOfMassBackButTheLatchOnAWheelieDoesNot) {
  Ride r;
  r.script("0 down Forward\n0.5 stick 0 -1\n");
  r.run(0.4f);
  auto* b = r.bike();
  const float base = b->centerOfMassOffset.z;
  ASSERT_GT(b->rb->centerOfMass().z, base + 0.4f) << "straight on the throttle: forward";
  r.run(0.2f);
  EXPECT_EQ(b->customSteerAxis, 0);
  EXPECT_TRUE(b->wheelieRequest);
  EXPECT_NEAR(b->rb->centerOfMass().z, base, 1e-4) << "asked for a wheelie: back";
  // Let go of the stick while the throttle keeps the wheelie latched (as the
  // lip of a ramp latches one nobody asked for): forward again.
  r.script("0 stick 0 0\n");
  r.run(1.0f / 60);
  b->wheelieInput = true;
  r.run(0.05f);
  EXPECT_FALSE(b->wheelieRequest);
  EXPECT_GT(b->rb->centerOfMass().z, base + 0.4f);
}

TEST(Bike, CancellingDriveButtonsGiveNoDriveAtAll) {
  Ride r;
  r.script("0 down Forward\n0 down Backward\n");
  r.run(2);
  EXPECT_EQ(r.bike()->rawCustomAccelerationAxis, 0);
  EXPECT_LT(r.speed(), 0.05f);
}

TEST(Bike, TheRiderLeansWithTheSteeringAndOnWheelies) {
  Ride r;
  r.script("0 down Forward\n1 stick 1 0\n");
  r.run(3);
  auto* rider = r.bike()->dsMPIKH.get();
  ASSERT_NE(rider, nullptr);
  EXPECT_GT(rider->leanSidewaysAngle.value(), 30);  // towards 40 with right steering
  EXPECT_NEAR(rider->leanFowardAngle.value(), 5, 0.5);
}

// ------------------------------------------------------------ input mapping

namespace {
struct Mapper : ::testing::Test {
  Ride r;
  Mapper() { r.run(1.0f / 60); }
  giradirecao* mapper() { return r.bike()->getComponent<giradirecao>(); }
  GameObject* obj(const char* name) { return r.w().find(name) ? r.w().find(name) : nullptr; }
  bool shown(const char* path) {
    for (GameObject* g : r.w().roots())
      if (Transform* t = g->transform().find(path)) return t->gameObject().activeSelf();
    return false;
  }
};
}  // namespace

TEST_F(Mapper, FirstLaunchIsJoystickModeAndStoresIt) {
  EXPECT_TRUE(mapper()->isJoystick);
  EXPECT_TRUE(shown("Joystick"));
  EXPECT_FALSE(shown("Left"));
  EXPECT_FALSE(shown("Right"));
  EXPECT_FALSE(shown("Wheelie"));
  EXPECT_TRUE(shown("Forward"));
  EXPECT_TRUE(shown("Backward"));
  EXPECT_TRUE(shown("Wheelie1"));
  EXPECT_EQ(r.w().get<Preferences>().getInt("jm", -1), 1);
  mapper()->ChangeControllerMode(false);
  EXPECT_FALSE(shown("Joystick"));
  EXPECT_TRUE(shown("Left"));
  EXPECT_EQ(r.w().get<Preferences>().getInt("jm", -1), 0);
}

TEST_F(Mapper, AHeldButtonMovesTheThrottleAtTwiceItsSensitivity) {
  r.dt = 0.02f;
  r.script("0 down Forward\n");
  float prev = 0;
  int frames = 0;
  r.runWhile(2, [&] {
    float a = r.bike()->customAccelerationAxis;
    if (frames > 0 && a < 1) {
      EXPECT_NEAR(a - prev, 0.04f, 1e-4) << "frame " << frames;
    }
    prev = a;
    return a < 1 && ++frames < 100;
  });
  EXPECT_EQ(frames, 25);
  EXPECT_FLOAT_EQ(r.bike()->rawCustomAccelerationAxis, 2);
}

TEST_F(Mapper, InButtonModeOppositeSteeringReturnsToCentre) {
  mapper()->ChangeControllerMode(false);
  auto* b = r.bike();
  b->customSteerAxis = 0.9f;
  r.script("0 down Left\n0 down Right\n");
  r.dt = 0.02f;
  r.run(0.1f);
  // Left and right together are 0: the axis falls at steerControls y per second.
  EXPECT_NEAR(b->customSteerAxis, 0.9f - 5 * 0.02f * b->steerControls.y, 0.03f);
}

TEST_F(Mapper, ATouchOverridesTheKeyUntilReleased) {
  auto* fwd = obj("Forward")->getComponent<butoesdoandroid>();
  r.script("0 keydown W\n0.1 down Forward\n0.2 keyup W\n");
  r.run(0.05f);
  EXPECT_EQ(fwd->buttonPressed, 1);  // the key
  r.run(0.1f);
  EXPECT_TRUE(fwd->stop);
  r.run(0.1f);
  EXPECT_EQ(fwd->buttonPressed, 1) << "the touch still holds it after the key went up";
  r.script("0 up Forward\n");
  r.run(0.05f);
  EXPECT_EQ(fwd->buttonPressed, 0);
  EXPECT_FALSE(fwd->stop);
}

TEST_F(Mapper, InJoystickModeTheSecondForwardButtonIsNotCounted) {
  r.script("0 down Wheelie1\n");
  r.run(0.5f);
  EXPECT_EQ(r.bike()->rawCustomAccelerationAxis, 0);
  mapper()->ChangeControllerMode(false);
  r.run(0.1f);
  EXPECT_EQ(r.bike()->rawCustomAccelerationAxis, 2);
}
