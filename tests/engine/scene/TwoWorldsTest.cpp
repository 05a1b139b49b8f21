/*
 * Runs two Worlds side by side in one process and checks that what is done to one does not show in
 * the other: objects, per-World singletons, time, random draws and preferences. A second test
 * covers Worlds made without a seed, whose reported seed must be enough to replay their draws.
 */
#include <gtest/gtest.h>

#include "engine/platform/Preferences.h"
#include "engine/scene/World.h"

using namespace moto;

namespace {
struct Bike : Component {};
// Class-wide references live in the World, like a component's Owner.
struct BikeStatics {
  Ref<Bike> Owner;
};
WorldOptions quiet(uint64_t seed) {
  WorldOptions o;
  o.consoleLog = false;
  o.seed = seed;
  return o;
}
}  // namespace

TEST(TwoWorlds, ShareNothing) {
  World a(quiet(1)), b(quiet(1));
  Bike* bikeA = a.createObject("BikeA")->addComponent<Bike>();
  a.get<BikeStatics>().Owner = bikeA;
  b.createObject("BikeB");

  EXPECT_EQ(a.find("BikeB"), nullptr);
  EXPECT_EQ(b.find("BikeA"), nullptr);
  EXPECT_EQ(b.findObjectOfType<Bike>(), nullptr);
  // Asking b for the type gives b's own instance, whose reference was never set.
  EXPECT_FALSE(b.get<BikeStatics>().Owner);
  EXPECT_EQ(a.get<BikeStatics>().Owner.get(), bikeA);

  a.time().setTimeScale(0);
  a.frame(0.25f);
  b.frame(0.25f);
  EXPECT_EQ(a.time().frameTime(), 0.0);
  EXPECT_NEAR(b.time().frameTime(), 0.25, 1e-6);

  // Same seed, separate sequences: drawing in one does not move the other.
  int firstA = a.random().range(0, 1000000);
  // This extra draw puts a two numbers ahead, so a shared sequence would hand b the third number
  // instead of the first.
  a.random().range(0, 1000000);
  EXPECT_EQ(b.random().range(0, 1000000), firstA);

  a.get<Preferences>().setInt("Mode", 1);
  EXPECT_FALSE(b.get<Preferences>().hasKey("Mode"));
}

TEST(TwoWorlds, WithoutASeedEachDrawsItsOwnAndSaysWhichToRepeatIt) {
  WorldOptions o;
  o.consoleLog = false;
  World a(o), b(o);
  EXPECT_NE(a.seed(), b.seed()) << "the system's entropy, not a fixed number";
  EXPECT_LE(a.seed(), World::kMaxSeed);
  EXPECT_LE(b.seed(), World::kMaxSeed);
  // The seed a World reports repeats its draws.
  World again(quiet(a.seed()));
  EXPECT_EQ(again.seed(), a.seed());
  // Nothing has been drawn from a before this loop, so both sequences start at their first number.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(again.random().next(), a.random().next());
}
