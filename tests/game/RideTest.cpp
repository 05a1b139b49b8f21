// Scripted rides of the first bike on the test track, headless, checking what
// a player would notice: it accelerates through the gears, turns, wheelies,
// brakes and jumps without falling over.
#include <gtest/gtest.h>

#include <cmath>

#include "RideFixture.h"
#include "engine/input/Input.h"
#include "engine/physics/PhysicsWorld.h"
#include "game/motorcycle/giradirecao.h"

using namespace moto;
using ridetest::Ride;

namespace {

struct Sample {
  double t;
  float speed, pitch, yaw, roll, y, z;
  int gear;
  bool airborne, wheelie;
};

// Signed Euler angles of the bike, in (-180, 180].
Sample sample(Ride& r) {
  auto* b = r.bike();
  Vector3 e = b->transform().eulerAngles();
  Vector3 p = b->transform().position();
  return {r.w().time().frameTime(), r.speed(), wrapAngle180(e.x), wrapAngle180(e.y), wrapAngle180(e.z), p.y, p.z,
          b->engineSettings.currentGear, b->isAirborne, b->isOnWheelie};
}

std::vector<Sample> record(Ride& r, float seconds) {
  std::vector<Sample> out;
  int frames = static_cast<int>(seconds * 60 + 0.5f);
  for (int i = 0; i < frames; ++i) {
    r.run(1.0f / 60.0f);
    out.push_back(sample(r));
  }
  return out;
}

}  // namespace

TEST(Ride, FullThrottleClimbsThroughTheGearsUpright) {
  Ride r;
  r.script("0 down Forward\n");
  auto s = record(r, 8);
  double t50 = -1;
  int topGear = 0;
  for (auto& x : s) {
    if (t50 < 0 && x.speed * 3.6f > 50) t50 = x.t;
    topGear = std::max(topGear, x.gear);
    if (x.z > 110) continue;  // the ramp
    EXPECT_LT(std::fabs(x.roll), 1.0f) << "at " << x.t;
    EXPECT_LT(std::fabs(x.pitch), 3.0f) << "at " << x.t;
  }
  EXPECT_GT(t50, 0) << "never reached 50 km/h";
  EXPECT_LT(t50, 8.0);
  EXPECT_GE(topGear, 4);
  EXPECT_GT(s.back().speed, s[s.size() / 2].speed) << "still climbing";
}

TEST(Ride, AGearChangeCutsTheRearWheelForAMoment) {
  Ride r;
  r.script("0 down Forward\n");
  auto s = record(r, 6);
  // Every shift under way shows gear 0 for the 0.15 s of the change, then the
  // gear goes on (it may already have shown the new gear for one step).
  int shifts = 0;
  for (size_t i = 1; i < s.size(); ++i) {
    if (s[i].gear != 0 || s[i - 1].gear == 0 || s[i].t < 0.5) continue;
    size_t j = i;
    while (j < s.size() && s[j].gear == 0) ++j;
    if (j == s.size()) break;
    double cut = s[j].t - s[i].t;
    EXPECT_NEAR(cut, 0.15, 0.04) << "shift at " << s[i].t;
    EXPECT_GE(s[j].gear, s[i - 1].gear);
    ++shifts;
  }
  EXPECT_GE(shifts, 3);
}

TEST(Ride, SteeringAtTownSpeedTurnsFullCirclesWithoutFalling) {
  Ride r;
  // The rider keeps about 40 km/h on the throttle button, as a player would.
  for (int i = 0; i < 180; ++i) r.cruiseFrame(40);
  r.script("0 stick 1 0\n");
  float turned = 0, prevYaw = sample(r).yaw;
  std::vector<Sample> s;
  for (int i = 0; i < 720; ++i) {
    r.cruiseFrame(40);
    s.push_back(sample(r));
  }
  for (auto& x : s) {
    turned += deltaAngle(prevYaw, x.yaw);
    prevYaw = x.yaw;
    EXPECT_LT(std::fabs(x.roll), 38.6f) << "at " << x.t;
    EXPECT_LT(std::fabs(x.pitch), 5.0f) << "at " << x.t;
    EXPECT_FALSE(x.airborne) << "at " << x.t;
    EXPECT_GT(x.speed * 3.6f, 25.0f) << "at " << x.t;
    EXPECT_LT(x.speed * 3.6f, 55.0f) << "at " << x.t;
  }
  EXPECT_GT(turned, 360.0f);
  // It leans into the turn (right: negative roll).
  EXPECT_LT(s.back().roll, -20.0f);
}

namespace {

// How a player asks for a wheelie, in either controller mode.
enum class Ask { Stick, SpaceKey, WheelieButton, PadStick, PadY };

struct WheelieCase {
  Ask ask;
  bool buttonMode;
  bool steerFirst;
  float kmh;
  const char* what;
};

void startAsking(Ride& r, Ask ask) {
  Input& in = r.w().get<Input>();
  switch (ask) {
    case Ask::Stick: r.script("0 stick 0 -1\n"); break;
    case Ask::SpaceKey: r.script("0 keydown Space\n"); break;
    case Ask::WheelieButton: r.script("0 down Wheelie\n"); break;
    case Ask::PadStick:
      in.setGamepadCount(1);
      in.setGamepadAxis(GamepadAxis::LeftY, 1);  // pulled towards the rider
      break;
    case Ask::PadY:
      in.setGamepadCount(1);
      in.setGamepadButton(GamepadButton::North, true);
      break;
  }
}

// Rides up to the case's speed on the throttle (with a touch of steering on
// the way when asked), then asks for the wheelie: returns the seconds until the
// front wheel is off the ground, or -1 within `seconds`.
double timeToLift(Ride& r, const WheelieCase& c, float seconds = 3) {
  if (c.buttonMode) r.bike()->getComponent<game::giradirecao>()->ChangeControllerMode(false);
  r.script(c.steerFirst ? (c.buttonMode ? "0 down Forward\n1 down Right\n1.2 up Right\n"
                                        : "0 down Forward\n1 stick 0.2 0\n1.2 stick 0 0\n")
                        : "0 down Forward\n");
  r.runWhile(10, [&] { return r.speed() * 3.6f < c.kmh || r.w().time().frameTime() < 1.5; });
  EXPECT_LT(r.speed() * 3.6f, c.kmh + 8) << "overshot the speed to test";
  startAsking(r, c.ask);
  const double asked = r.w().time().frameTime();
  double lift = -1;
  r.runWhile(seconds, [&] {
    if (lift < 0 && r.bike()->isOnWheelie) lift = r.w().time().frameTime() - asked;
    return true;
  });
  return lift;
}

bool rearWheelOnTheRoad(Ride& r) {
  Transform& rear = r.bike()->motoGeometry.rPhysicsWheel->transform();
  RaycastHit hit;
  return r.w().get<PhysicsWorld>().raycast(rear.position(), Vector3::down(), hit) && hit.distance < 0.33f + 0.05f;
}

}  // namespace

TEST(Ride, EveryWayOfAskingLiftsAWheelieWithinASecondAndAHalfBeforeOrAfterASteer) {
  // Before the first steer the steering axis is exactly 0, which under
  // throttle moves the centre of mass forward: the request must override that.
  const WheelieCase cases[] = {
      {Ask::Stick, false, false, 40, "stick pulled down, no steer yet"},
      {Ask::Stick, false, true, 70, "stick pulled down after a steer"},
      {Ask::SpaceKey, false, false, 55, "Space in joystick mode, no steer yet"},
      {Ask::SpaceKey, false, true, 45, "Space in joystick mode after a steer"},
      {Ask::WheelieButton, true, false, 60, "the wheelie button, no steer yet"},
      {Ask::SpaceKey, true, true, 50, "Space in button mode after a steer"},
      {Ask::PadStick, false, false, 65, "gamepad stick down"},
      {Ask::PadY, false, false, 50, "gamepad Y in joystick mode"},
      {Ask::PadY, true, true, 40, "gamepad Y in button mode"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Ride r;
    double lift = timeToLift(r, c);
    EXPECT_GE(lift, 0) << "the front wheel never left the ground";
    EXPECT_LT(lift, 1.5);
  }
}

TEST(Ride, AHeldWheelieSettlesBetween25And50DegreesOnTheRearWheelWithoutCountingAsFlight) {
  for (float kmh : {50.0f, 60.0f}) {
    SCOPED_TRACE(kmh);
    Ride r;
    // Lift it, then sample the 3 s the stick is held.
    double lift = timeToLift(r, {Ask::Stick, false, false, kmh, "stick"}, 0);
    ASSERT_EQ(lift, -1);
    auto s = record(r, 3);
    double inWindow = 0;
    for (auto& x : s) {
      if (-x.pitch >= 25 && -x.pitch <= 50 && x.wheelie) inWindow += 1.0 / 60;
      EXPECT_LT(-x.pitch, 60.0f) << "looping over at " << x.t;
      EXPECT_LT(x.z, 115.0f) << "reached the ramp";
    }
    EXPECT_GE(inWindow, 1.5);
  }
}

TEST(Ride, OnAWheelieTheBikeIsNeverAirborneWhileTheRearWheelIsOnTheRoad) {
  Ride r;
  timeToLift(r, {Ask::Stick, false, true, 55, "stick"}, 0);
  int onRoad = 0;
  r.runWhile(3, [&] {
    if (rearWheelOnTheRoad(r)) {
      ++onRoad;
      EXPECT_FALSE(r.bike()->isAirborne) << "at " << r.w().time().frameTime();
    }
    return true;
  });
  EXPECT_GT(onRoad, 150);
}

TEST(Ride, AWheelieNobodyAskedForAtTheRampsLipComesDown) {
  // Straight at the ramp on the throttle: the lip and the landing may stand it
  // on the rear wheel, but without a request the forward weight brings the
  // front down again.
  for (float kmh : {35.0f, 55.0f, 90.0f}) {
    SCOPED_TRACE(kmh);
    Ride r;
    double longest = 0, run = 0;
    for (int i = 0; i < 60 * 25 && r.bike()->transform().position().z < 220; ++i) {
      r.cruiseFrame(kmh);
      run = r.bike()->isOnWheelie ? run + 1.0 / 60 : 0;
      longest = std::max(longest, run);
    }
    EXPECT_GT(r.bike()->transform().position().z, 160.0f) << "got past the ramp";
    EXPECT_LT(longest, 1.0) << "the wheelie held";
    EXPECT_FALSE(r.bike()->isOnWheelie);
  }
}

TEST(Ride, BrakingFromSixtyStopsShortWithoutFlipping) {
  Ride r;
  r.script("0 down Forward\n");
  r.runWhile(10, [&] { return r.speed() * 3.6f < 60; });
  ASSERT_GE(r.speed() * 3.6f, 60);
  const float startZ = r.bike()->transform().position().z;
  r.script("0 up Forward\n0 down Backward\n");
  float maxPitch = 0;
  r.runWhile(8, [&] {
    maxPitch = std::max(maxPitch, std::fabs(sample(r).pitch));
    return r.speed() > 0.3f;
  });
  EXPECT_LT(r.speed(), 0.3f);
  EXPECT_LT(r.bike()->transform().position().z - startZ, 50.0f);
  EXPECT_LT(maxPitch, 10.0f);
}

TEST(Ride, TheRampThrowsItIntoTheAirAndItLandsOnItsWheels) {
  Ride r;
  r.script("0 down Forward\n");
  auto s = record(r, 11);
  bool flew = false;
  float top = 0;
  for (auto& x : s) {
    flew = flew || x.airborne;
    top = std::max(top, x.y);
  }
  EXPECT_TRUE(flew);
  EXPECT_GT(top, 2.0f);
  Sample end = s.back();
  EXPECT_GT(end.z, 160.0f) << "it passed the ramp";
  EXPECT_FALSE(end.airborne);
  EXPECT_LT(std::fabs(end.pitch), 5.0f);
  EXPECT_LT(std::fabs(end.roll), 5.0f);
  EXPECT_NEAR(end.y, 0.33f, 0.05f);
}

TEST(Ride, TheSameScriptGivesTheSameRide) {
  auto ride = [](uint64_t* hash) {
    Ride r;
    r.script("0 down Forward\n2 stick 0.5 0\n4 stick -0.3 -1\n");
    r.run(6);
    *hash = r.w().stateHash();
    return sample(r);
  };
  uint64_t ha = 0, hb = 0;
  Sample a = ride(&ha), b = ride(&hb);
  EXPECT_EQ(a.z, b.z);
  EXPECT_EQ(a.yaw, b.yaw);
  EXPECT_EQ(a.speed, b.speed);
  // The whole simulated state, not just the bike's pose.
  EXPECT_EQ(ha, hb);
  Ride still;
  still.run(6);
  EXPECT_NE(still.w().stateHash(), ha);
}

TEST(Ride, ABikeOffTheWorldOrRunningAwayIsPutBackAtTheSpawnPointWithALine) {
  struct Case {
    const char* what;
    Vector3 position, velocity;
    const char* says;
  } cases[] = {
      {"off the edge", {2000, 5, 0}, {}, "fell below the world"},
      {"flung", {0, 1, 0}, {0, 0, 6.7e9f}, "ran away at"},
  };
  for (const Case& c : cases) {
    Ride r;
    ASSERT_NE(r.bike(), nullptr);
    const Vector3 start = r.bike()->rb->position();
    const Vector3 offset = c.position - start;
    for (Rigidbody* rb : r.bike()->gameObject().getComponentsInChildren<Rigidbody>(true)) {
      rb->setPosition(rb->position() + offset);
      rb->setVelocity(c.velocity);
    }
    r.runWhile(8, [&] { return r.w().log().errors().empty(); });
    ASSERT_EQ(r.w().log().errors().size(), 1u) << c.what;
    EXPECT_NE(r.w().log().errors()[0].find(c.says), std::string::npos) << r.w().log().errors()[0];
    EXPECT_NE(r.w().log().errors()[0].find("put back at spawn point 'Spawn1'"), std::string::npos);
    r.run(1);
    const Vector3 p = r.bike()->rb->position();
    EXPECT_LT((p - start).magnitude(), 2.0f) << c.what << ": at " << p.x << " " << p.y << " " << p.z;
    EXPECT_LT(r.speed(), 5.0f) << c.what;
    EXPECT_EQ(r.w().log().errors().size(), 1u) << "caught once, then it rides on";
  }
}

TEST(Ride, EveryRideSceneIsClosedAtItsEdge) {
  for (const char* scene : {"TestTrack", "CenaPlay", "JogoCena"}) {
    Ride r(scene);
    auto& physics = r.w().get<PhysicsWorld>();
    physics.syncTransforms();
    // Along the ground at a rider's height, in every direction: something
    // stops the bike before the world ends (the floor is 100 m below it).
    for (int deg = 0; deg < 360; deg += 45) {
      const float a = static_cast<float>(deg) * kDeg2Rad;
      const Vector3 dir{std::sin(a), 0, std::cos(a)};
      RaycastHit hit;
      EXPECT_TRUE(physics.raycast({0, 1.0f, 0}, dir, hit, 5000)) << scene << " is open towards " << deg << " degrees";
    }
  }
}
