// The bike's frame update (wheelie test and the rider's lean targets) and its
// chat hook, on the real bike template posed by hand on hand-made ground.
#include <gtest/gtest.h>

#include "PoseFixture.h"
#include "engine/physics/BoxCollider.h"
#include "engine/platform/Preferences.h"
#include "game/online/laelekk.h"
#include "game/rider/duralperso.h"
#include "net/NetworkObject.h"

using namespace moto;
using namespace moto::game;
using posetest::holdStill;
using posetest::poseOnRearWheel;
using ridetest::Ride;

namespace {

GameObject* box(World& w, const char* name, Vector3 centre, Vector3 size) {
  GameObject* g = w.createObject(name);
  g->transform().setPosition(centre);
  g->addComponent<BoxCollider>()->setSize(size);
  return g;
}

// The first bike held still over flat ground (top at y = 0), its rear axle
// posed over z = 0.
struct Posed : ::testing::Test {
  Ride r{"Empty"};
  GameObject* ground = nullptr;
  fisicaandamoto* bike = nullptr;
  duralperso* rider = nullptr;
  Posed() {
    ground = box(r.w(), "Ground", {0, -0.5f, 0}, {10, 1, 100});
    r.w().instantiate("Bike0", {0, 0.33f, 0.7f});
    r.run(1.0f / 60);
    bike = r.bike();
    rider = bike->dsMPIKH.get();
    holdStill(*bike);
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) r.w().frame(r.dt);
  }
};

}  // namespace

TEST_F(Posed, OnAWheelieOnlyWithTheRearWheelDownAndTheFrontUp) {
  struct Case {
    float noseUp, lift;
    bool wheelie;
    const char* what;
  } cases[] = {
      {0, 0, false, "both wheels down"},
      {4, 0, false, "front 0.43 m up: the 0.6 m ray still reaches the ground"},
      {25, 0, true, "rear down, front well up"},
      {25, 0.4f, false, "in the air: the rear ray misses too"},
      {0, 0.4f, false, "level in the air"},
  };
  for (auto& c : cases) {
    poseOnRearWheel(*bike, c.noseUp, c.lift);
    frames(1);
    EXPECT_EQ(bike->isOnWheelie, c.wheelie) << c.what;
  }
}

TEST_F(Posed, AirborneMeansTheLowerWheelIsHalfAMetreUpNotThatTheNoseIsHigh) {
  struct Case {
    float noseUp, lift;
    bool airborne;
    const char* what;
  } cases[] = {
      {0, 0, false, "both wheels down"},
      {45, 0, false, "a steep wheelie: the origin is 1.3 m up, the rear wheel on the road"},
      {80, 0, false, "all but vertical on the rear wheel"},
      {0, 0.45f, false, "both wheels 0.45 m up"},
      {0, 0.6f, true, "both wheels 0.6 m up"},
      {30, 0.6f, true, "nose up with the rear wheel 0.6 m up"},
  };
  for (auto& c : cases) {
    poseOnRearWheel(*bike, c.noseUp, c.lift);
    frames(3);  // at least one physics step
    EXPECT_EQ(bike->isAirborne, c.airborne) << c.what;
  }
}

TEST_F(Posed, TheFrontRayFollowsTheFrameAndTheRearRayFallsStraight) {
  // Nose up 30 degrees: the frame's down points forward as well as down. A
  // post right under the front wheel is within 0.6 m straight down but off the
  // frame's down ray; the ground ends 5 cm in front of the rear axle, so only
  // a straight-down rear ray finds it.
  ground->transform().setPosition({0, -0.5f, -4.95f});
  ground->getComponent<BoxCollider>()->setSize({10, 1, 10});
  const float frontZ = 1.42f * std::cos(30 * kDeg2Rad);
  box(r.w(), "Post", {0, 0.3f, frontZ}, {1, 0.6f, 0.2f});
  poseOnRearWheel(*bike, 30);
  frames(1);
  EXPECT_TRUE(bike->isOnWheelie);
}

TEST_F(Posed, LoweringTheFrontEndsTheWheelieAtTheNextFrameAndTheRiderFollowsAFrameLater) {
  poseOnRearWheel(*bike, 25);
  frames(2);
  ASSERT_TRUE(bike->isOnWheelie);
  ASSERT_TRUE(rider->isOnWheelie.value());
  poseOnRearWheel(*bike, 0);
  frames(1);
  EXPECT_FALSE(bike->isOnWheelie);
  EXPECT_TRUE(rider->isOnWheelie.value()) << "the rider gets the test of the frame before";
  frames(1);
  EXPECT_FALSE(rider->isOnWheelie.value());
}

TEST_F(Posed, OnAWheelieTheRiderHangsToTheSideOfTheLastSteering) {
  poseOnRearWheel(*bike, 25);
  bike->customSteerAxis = 0;
  frames(240);
  ASSERT_TRUE(bike->isOnWheelie);
  EXPECT_NEAR(rider->leanSidewaysAngle.value(), -35, 0.1f) << "no steering yet: lastLeft starts false";
  EXPECT_NEAR(rider->leanFowardAngle.value(), 50, 0.1f);

  struct Step {
    float steer, lean;
  } steps[] = {{-0.3f, 35}, {0, 35}, {0.01f, -35}, {0, -35}, {-1, 35}};
  for (auto& s : steps) {
    bike->customSteerAxis = s.steer;
    frames(240);
    EXPECT_NEAR(rider->leanSidewaysAngle.value(), s.lean, 0.1f) << "steer " << s.steer;
  }

  // Off the wheelie the lean follows the steering itself.
  poseOnRearWheel(*bike, 0);
  bike->customSteerAxis = 0.5f;
  frames(240);
  EXPECT_NEAR(rider->leanSidewaysAngle.value(), 20, 0.1f);
  EXPECT_NEAR(rider->leanFowardAngle.value(), 5, 0.1f);
}

TEST_F(Posed, TheLeansMoveAtTheirRatesPerSecond) {
  // One frame of 0.1 s from rest on a wheelie: forward 5/s towards 50, sideways 2.5/s towards -35.
  poseOnRearWheel(*bike, 25);
  frames(1);
  const float fwd = rider->leanFowardAngle.value(), side = rider->leanSidewaysAngle.value();
  r.w().frame(0.1f);
  EXPECT_NEAR(rider->leanFowardAngle.value(), fwd + 0.1f * 5 * (50 - fwd), 1e-3f);
  EXPECT_NEAR(rider->leanSidewaysAngle.value(), side + 0.1f * 2.5f * (-35 - side), 1e-3f);
}

// ------------------------------------------------------------ chat hook

namespace {
struct Chat : ::testing::Test {
  Ride r{"Empty"};
  laelekk* chat = nullptr;
  Chat() {
    chat = r.w().createObject("Chat")->addComponent<laelekk>();
    r.w().get<Preferences>().setString("playername", "Ana");
  }
  std::vector<std::string> lines() const { return {chat->lines().begin(), chat->lines().end()}; }
};
}  // namespace

TEST_F(Chat, EveryNewMessageOfTwoBytesOrMoreIsOneLineUnderItsSendersName) {
  r.w().instantiate("Bike0");
  r.run(1.0f / 60);
  fisicaandamoto* bike = r.bike();
  ASSERT_NE(bike, nullptr);
  using Msg = net::FixedString512;
  bike->message = Msg("a");  // one byte
  bike->message = Msg("");   // a change, but empty
  EXPECT_TRUE(lines().empty());
  bike->message = Msg("ok");
  bike->message = Msg("ok");  // unchanged: no notification
  bike->message = Msg("\xC3\xA9");  // one character, two bytes
  r.run(0.1f);
  EXPECT_EQ(lines(), (std::vector<std::string>{"Ana: ok", "Ana: \xC3\xA9"}));
}

TEST_F(Chat, AnotherPeersMessageIsLinedUnderThatPeersName) {
  GameObject* other = r.w().instantiate("Bike0", {3, 0.33f, 0});
  other->getComponent<net::NetworkObject>()->setOwnerClientId(9);
  r.run(1.0f / 60);
  auto* bike = other->getComponent<fisicaandamoto>();
  bike->playerName.applyRemote(net::FixedString32("Bia"));
  bike->message.applyRemote(net::FixedString512("x"));
  bike->message.applyRemote(net::FixedString512("hi all"));
  bike->message.applyRemote(net::FixedString512("hi all"));
  EXPECT_EQ(lines(), (std::vector<std::string>{"Bia: hi all"}));
}
