// Scripted rides of the first bike on the test track, headless, checking what
// a player would notice: it accelerates through the gears, turns, wheelies,
// brakes and jumps without falling over.
#include <gtest/gtest.h>

#include <cmath>

#include "RideFixture.h"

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

TEST(Ride, PullingTheStickDownLiftsAWheelieThatHoldsOnTheThrottle) {
  // On the joystick and on the keys, each after a touch of steering: until the
  // first steering the centre of mass sits forward while accelerating, which
  // keeps the front down (see the bike's tests).
  for (const char* ride : {"0 down Forward\n1 stick 0.2 0\n1.5 stick 0 0\n2.5 stick 0 -1\n",
                           "0 keydown W\n1 keydown A\n1.2 keyup A\n2.5 keydown Space\n"}) {
    SCOPED_TRACE(ride);
    Ride r;
    r.script(ride);
    r.run(2.5);
    auto s = record(r, 6);
    double liftAt = -1;
    for (auto& x : s)
      if (liftAt < 0 && x.wheelie) liftAt = x.t;
    ASSERT_GT(liftAt, 0) << "the front wheel never left the ground";
    EXPECT_LT(liftAt - 2.5, 1.5);
    for (auto& x : s) {
      if (x.t < liftAt + 1.0) continue;
      EXPECT_TRUE(x.wheelie) << "dropped at " << x.t;
      EXPECT_LT(x.pitch, -15.0f) << "at " << x.t;
      EXPECT_GT(x.pitch, -70.0f) << "looped at " << x.t;
    }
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
  auto ride = [] {
    Ride r;
    r.script("0 down Forward\n2 stick 0.5 0\n4 stick -0.3 -1\n");
    r.run(6);
    return sample(r);
  };
  Sample a = ride(), b = ride();
  EXPECT_EQ(a.z, b.z);
  EXPECT_EQ(a.yaw, b.yaw);
  EXPECT_EQ(a.speed, b.speed);
}
