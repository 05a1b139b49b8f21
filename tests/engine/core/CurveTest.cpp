/*
 * Pins down how a Curve is evaluated between, on and outside its keys. A key lists time, value,
 * incoming tangent and outgoing tangent.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/Curve.h"

using namespace moto;

TEST(Curve, HermiteBetweenKeysAndClampedOutside) {
  Curve c({{0, 0, 0, 0}, {1, 1, 0, 0}});
  EXPECT_FLOAT_EQ(c(-5), 0);
  EXPECT_FLOAT_EQ(c(5), 1);
  EXPECT_FLOAT_EQ(c(0.5f), 0.5f);             // flat tangents: smoothstep midpoint
  EXPECT_NEAR(c(0.25f), 0.15625f, 1e-6);     // 3t^2 - 2t^3
  Curve line = Curve::linear(0, 2, 10, 12);
  EXPECT_NEAR(line(2.5f), 4.5f, 1e-5);
  // Tangents scale with the key spacing.
  Curve slope({{0, 0, 1, 1}, {2, 2, 1, 1}});
  EXPECT_NEAR(slope(0.5f), 0.5f, 1e-5);
}

TEST(Curve, EdgeShapes) {
  EXPECT_EQ(Curve()(3), 0);
  EXPECT_EQ(Curve::constant(7)(-100), 7);
  // Infinite tangents make a step: the value stays 1 until the next key and is 5 exactly on it.
  Curve step({{0, 1, 0, INFINITY}, {1, 5, INFINITY, 0}});
  EXPECT_EQ(step(0.99f), 1);
  EXPECT_EQ(step(1), 5);
  // Keys may be given in any order.
  Curve unsorted({{2, 20, 0, 0}, {0, 0, 0, 0}, {1, 10, 0, 0}});
  EXPECT_FLOAT_EQ(unsorted(1), 10);
  EXPECT_FLOAT_EQ(unsorted(2), 20);
}
