#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "engine/core/Math.h"

using namespace moto;

namespace {
void expectVec(const Vector3& a, const Vector3& b, float eps = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}
}  // namespace

TEST(Math, AxesFollowTheLeftHandedYUpConvention) {
  // Yaw 90 turns forward (z) to the right (x); positive pitch lowers the nose;
  // positive roll turns right (x) up (y) about forward.
  expectVec(Quaternion::euler(0, 90, 0) * Vector3::forward(), {1, 0, 0});
  expectVec(Quaternion::euler(90, 0, 0) * Vector3::forward(), {0, -1, 0});
  expectVec(Quaternion::euler(0, 0, 90) * Vector3::right(), {0, 1, 0});
  expectVec(Quaternion::euler(0, 90, 0).right(), {0, 0, -1});
}

TEST(Math, EulerAppliesRollThenPitchThenYaw) {
  Quaternion q = Quaternion::euler(30, 60, 45);
  Quaternion manual = Quaternion::angleAxis(60, Vector3::up()) * Quaternion::angleAxis(30, Vector3::right()) *
                      Quaternion::angleAxis(45, Vector3::forward());
  EXPECT_NEAR(std::fabs(Quaternion::dot(q, manual)), 1.0f, 1e-6f);
}

TEST(Math, EulerAnglesReadBackInZeroTo360) {
  struct Case {
    Vector3 in, out;
  } cases[] = {
      {{10, 20, 30}, {10, 20, 30}},
      {{-10, -20, -30}, {350, 340, 330}},
      {{0, 370, 0}, {0, 10, 0}},
      {{0, -90, 0}, {0, 270, 0}},
      {{0, 0, 0}, {0, 0, 0}},
      {{45, 180, 0}, {45, 180, 0}},
  };
  for (auto& c : cases) {
    Vector3 e = Quaternion::euler(c.in).eulerAngles();
    for (int i = 0; i < 3; ++i) {
      EXPECT_GE(e[i], 0.0f);
      EXPECT_LT(e[i], 360.0f);
      float d = std::fabs(e[i] - c.out[i]);
      EXPECT_TRUE(d < 1e-3f || std::fabs(d - 360.0f) < 1e-3f) << c.in.x << "," << c.in.y << "," << c.in.z << " axis " << i
                                                            << " got " << e[i];
    }
  }
  // Pitch past 90 comes back as the equivalent (180 - p, yaw + 180, roll + 180).
  Vector3 e = Quaternion::euler(100, 0, 0).eulerAngles();
  EXPECT_NEAR(e.x, 80, 1e-3);
  EXPECT_NEAR(e.y, 180, 1e-3);
  EXPECT_NEAR(e.z, 180, 1e-3);
}

TEST(Math, LookRotationAngleAndInverse) {
  Quaternion q = Quaternion::lookRotation({1, 0, 0});
  expectVec(q.eulerAngles(), {0, 90, 0});
  Quaternion down = Quaternion::lookRotation({0, -1, 1});
  expectVec(down.eulerAngles(), {45, 0, 0});
  EXPECT_NEAR(Quaternion::angle(Quaternion::identity(), Quaternion::euler(0, 30, 0)), 30, 1e-3);
  EXPECT_NEAR(Quaternion::angle(Quaternion::euler(0, 350, 0), Quaternion::euler(0, 10, 0)), 20, 1e-3);
  Quaternion r = Quaternion::euler(12, 34, 56);
  expectVec(Quaternion::inverse(r) * (r * Vector3{1, 2, 3}), {1, 2, 3});
  EXPECT_NEAR(Quaternion::dot(r, r), 1.0f, 1e-6);
}

TEST(Math, BlendsTakeTheShortArcAndClamp) {
  Quaternion a = Quaternion::euler(0, 0, 0), b = Quaternion::euler(0, 90, 0);
  EXPECT_NEAR(Quaternion::lerp(a, b, 0.5f).eulerAngles().y, 45, 1e-3);
  EXPECT_NEAR(Quaternion::slerp(a, b, 0.5f).eulerAngles().y, 45, 1e-3);
  EXPECT_NEAR(Quaternion::lerp(a, b, 2.0f).eulerAngles().y, 90, 1e-3);         // clamped
  EXPECT_GT(Quaternion::lerpUnclamped(a, b, 2.0f).eulerAngles().y, 120);            // not
  // Same rotation with the opposite sign still blends the short way.
  Quaternion nb{-b.x, -b.y, -b.z, -b.w};
  EXPECT_NEAR(Quaternion::lerp(a, nb, 0.5f).eulerAngles().y, 45, 1e-3);
  EXPECT_FLOAT_EQ(lerp(2.0f, 4.0f, 0.25f), 2.5f);
  EXPECT_FLOAT_EQ(lerp(2.0f, 4.0f, -1.0f), 2.0f);
}

TEST(Math, AnglesWrapAndRoundHalvesToEven) {
  EXPECT_FLOAT_EQ(wrapAngle360(-30), 330);
  EXPECT_FLOAT_EQ(wrapAngle360(720), 0);
  EXPECT_FLOAT_EQ(wrapAngle180(270), -90);
  EXPECT_FLOAT_EQ(wrapAngle180(180), 180);
  EXPECT_FLOAT_EQ(deltaAngle(359, 1), 2);
  EXPECT_FLOAT_EQ(deltaAngle(1, 359), -2);
  const float in[] = {0.5f, 1.5f, 2.5f, -0.5f, -1.5f, 2.4f, 2.6f, 3.5f};
  const float out[] = {0, 2, 2, 0, -2, 2, 3, 4};
  for (size_t i = 0; i < std::size(in); ++i) EXPECT_EQ(roundHalfEven(in[i]), out[i]) << in[i];
  // To int without undefined behaviour: the speedometer of a bike at 1e10 m/s, or NaN.
  EXPECT_EQ(roundHalfEvenToInt(2.5f), 2);
  EXPECT_EQ(roundHalfEvenToInt(3.6e10f), INT_MAX);
  EXPECT_EQ(roundHalfEvenToInt(-INFINITY), INT_MIN);
  EXPECT_EQ(roundHalfEvenToInt(NAN), 0);
  EXPECT_EQ(roundHalfEvenToInt(2147483520.0f), 2147483520);  // the largest float below 2^31
}

TEST(Math, SmoothDampMatchesTheCriticallyDampedFormula) {
  // One step by hand: T = 0.3, dt = 0.02, from 0 to 10 at rest.
  float v = 0;
  float r = smoothDamp(0, 10, v, 0.3f, 0.02f);
  double omega = 2 / 0.3, x = omega * 0.02;
  double k = 1 / (1 + x + 0.48 * x * x + 0.235 * x * x * x);
  double change = -10, temp = (0 + omega * change) * 0.02;
  EXPECT_NEAR(r, 10 + (change + temp) * k, 1e-4);
  EXPECT_NEAR(v, (0 - omega * temp) * k, 1e-4);
  // It never overshoots, landing with zero velocity.
  float c = 0;
  v = 0;
  for (int i = 0; i < 1000; ++i) {
    c = smoothDamp(c, 10, v, 0.1f, 0.02f);
    ASSERT_LE(c, 10.0f);
  }
  EXPECT_FLOAT_EQ(c, 10.0f);
  // A smooth time below the minimum is raised to 0.0001 s instead of dividing by zero.
  v = 0;
  EXPECT_NEAR(smoothDamp(0, 5, v, 0, 0.02f), 5, 1e-3);
}

TEST(Math, AngularSmoothDampTurnsThroughNorth) {
  float v = 0, c = 359;
  for (int i = 0; i < 200; ++i) c = smoothDampAngle(c, 1, v, 0.3f, 0.02f);
  // It went up through 360 to 361 (the same heading as 1), not down by 358.
  EXPECT_NEAR(c, 361, 1e-3);
  v = 0;
  float first = smoothDampAngle(359, 1, v, 0.3f, 0.02f);
  EXPECT_GT(first, 359);
}

TEST(Math, ColourHsvRoundTrip) {
  Color c = Color::fromHSV(0.6f, 0.5f, 0.8f);
  float h, s, v;
  c.toHSV(h, s, v);
  EXPECT_NEAR(h, 0.6f, 1e-4);
  EXPECT_NEAR(s, 0.5f, 1e-4);
  EXPECT_NEAR(v, 0.8f, 1e-4);
}
