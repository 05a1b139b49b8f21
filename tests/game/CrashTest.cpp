// The crash component on the real bike: what throws the rider off and what
// doesn't (the thresholds of Bike0), the ragdoll, the camera on its hips, and
// getting back on.
#include <gtest/gtest.h>

#include <cmath>

#include "PoseFixture.h"
#include "RideFixture.h"
#include "engine/anim/Rig.h"
#include "engine/input/Input.h"
#include "engine/physics/Rigidbody.h"
#include "game/camera/filmagens.h"
#include "game/garage/Workshop.h"
#include "game/rider/aiaiacontrolador.h"
#include "game/rider/foiprochao2.h"
#include "game/rider/mlkcaido.h"
#include "net/NetworkObject.h"

namespace moto {
namespace {

using ridetest::Ride;

// Each test plays a Ride and reads the crash component on its bike, mainly `dislodged` and
// `instantiatedRagdoll`, to tell whether the rider was thrown. Scenarios either drive there with
// scripted input or place the bike directly, with `aimAtWall` or a fixed pose. After such a
// placement the component's remembered motion has to be reset before the next frame, or the jump
// itself would count as a blow. The `Crashed` fixture does the wall crash in its set-up, so its
// tests begin with the ragdoll already made.
game::mlkcaido* crash(Ride& r) { return r.bike()->getComponent<game::mlkcaido>(); }

// Heads the bike at the side of the track's wall from a few metres off, at `kmh`.
void aimAtWall(Ride& r, float kmh) {
  // A yaw of -90 turns forward from +z to -x, so from x = -4 the bike runs towards more negative
  // x.
  Quaternion q = Quaternion::euler(0, -90, 0);
  r.bike()->transform().setPositionAndRotation({-4, 0.33f, 260}, q);
  // Every body under the bike gets the same velocity and no spin, so no part carries on with its
  // old motion and drags on the others.
  for (Rigidbody* b : r.bike()->gameObject().getComponentsInChildren<Rigidbody>()) {
    b->setVelocity(q * Vector3{0, 0, kmh / 3.6f});
    b->setAngularVelocity({});
  }
  // The jump to the wall is not a crash.
  crash(r)->lastV.reset();
  // The remembered speed has to agree with the one just set: 40 km/h is 40 / 3.6 = 11.1 m/s.
  crash(r)->lastSpeed = kmh / 3.6f;
}

// Each block makes its own Ride, so neither speed nor crash state leaks from one scenario into the
// next.
TEST(Crash, TheWallAt40ThrowsTheRiderButTheRampLandingAndTheLeanLimitCircleDoNot) {
  {
    Ride r;
    r.script("0 down Forward\n");
    bool thrown = false;
    // The lambda stores the flag and returns its opposite, so the ride ends at the first throw or
    // after 11 seconds.
    r.runWhile(11, [&] { return !(thrown = crash(r)->dislodged.value()); });
    EXPECT_FALSE(thrown) << "full throttle over the ramp and its landing";
    // Without this a bike that never reached the ramp would pass the check above.
    EXPECT_GT(r.bike()->transform().position().z, 160.0f) << "it did pass the ramp";
  }
  {
    Ride r;
    // The bike gets up to speed in a straight line first, so that the full stick meets it at
    // cruising speed.
    for (int i = 0; i < 180; ++i) r.cruiseFrame(40);
    r.script("0 stick 1 0\n");
    bool thrown = false;
    for (int i = 0; i < 720 && !thrown; ++i) {
      r.cruiseFrame(40);
      thrown = crash(r)->dislodged.value();
    }
    EXPECT_FALSE(thrown) << "two circles at the lean limit";
  }
  {
    Ride r;
    aimAtWall(r, 40);
    // At 11.1 m/s, 1.5 seconds is about 16 m of travel, enough for the few metres to the wall.
    r.runWhile(1.5f, [&] { return !crash(r)->dislodged.value(); });
    EXPECT_TRUE(crash(r)->dislodged.value()) << "into the wall at 40 km/h";
  }
}

// Every bike of the carousel carries the rider fitted to it: the rig holds the
// hands on that bike's grips and a foot on the road at a standstill, and its
// crash thresholds throw the rider at the wall but not over the ramp at full
// throttle.
TEST(Crash, EveryBikeCarriesItsRiderOnGripsAndPegsAndTheWallThrowsIt) {
  for (int id = 0; id < 4; ++id) {
    SCOPED_TRACE("Bike" + std::to_string(id));
    {
      Ride r("TestTrack", id);
      // Makes sure the id really picked this bike; otherwise the loop could test one bike four
      // times.
      ASSERT_EQ(r.bike()->gameObject().name(), "Bike" + std::to_string(id));
      auto* rider = r.bike()->gameObject().getComponentInChildren<game::aiaiacontrolador>(true);
      ASSERT_TRUE(rider && rider->rig && rider->leftFootIK && rider->leftFootIdleIK);
      ASSERT_TRUE(crash(r) && !crash(r)->ragdollPrefab.empty());
      r.run(0.5f);
      EXPECT_EQ(rider->rig->weight(), 1);
      Transform& bike = r.bike()->transform();
      Transform* throttle = bike.find("Handles/Throttle");
      ASSERT_TRUE(throttle);
      const Vector3 right = throttle->position();
      // Only the throttle grip is looked up; the left one is its mirror image. The mirroring is
      // done in the bike's own space, where a grip at x = 0.3 becomes x = -0.3. Negating the world
      // x would go wrong as soon as the bike is turned or stands away from x = 0.
      Vector3 left = bike.inverseTransformPoint(right);
      left.x = -left.x;
      left = bike.transformPoint(left);
      Transform& self = rider->transform();
      // The path down to the upper spine is shared by both arms; `hand` adds the side to each bone
      // name below it, so "Right" ends at mixamorig:RightHand.
      const std::string arms = "mixamorig:Hips/mixamorig:Spine/mixamorig:Spine1/mixamorig:Spine2/mixamorig:";
      auto hand = [&](const std::string& s) {
        return self.find(arms + s + "Shoulder/mixamorig:" + s + "Arm/mixamorig:" + s + "ForeArm/mixamorig:" + s + "Hand")->position();
      };
      auto foot = [&](const std::string& s) {
        return self.find("mixamorig:Hips/mixamorig:" + s + "UpLeg/mixamorig:" + s + "Leg/mixamorig:" + s + "Foot")->position();
      };
      EXPECT_LT(Vector3::distance(hand("Right"), right), 0.04f);
      EXPECT_LT(Vector3::distance(hand("Left"), left), 0.04f);
      EXPECT_LT(foot("Left").y, 0.15f) << "standing still, the left foot is on the road";
      EXPECT_GT(foot("Right").y, 0.45f) << "the right one on its peg";
    }
    {
      Ride r("TestTrack", id);
      r.script("0 down Forward\n");
      bool thrown = false;
      r.runWhile(11, [&] { return !(thrown = crash(r)->dislodged.value()); });
      EXPECT_FALSE(thrown) << "full throttle over the ramp and its landing";
      EXPECT_GT(r.bike()->transform().position().z, 160.0f) << "it did pass the ramp";
    }
    {
      Ride r("TestTrack", id);
      aimAtWall(r, 40);
      // Waits for the ragdoll rather than for `dislodged`, because both are checked below and the
      // flag alone would not show that the ragdoll had been made.
      r.runWhile(1.5f, [&] { return !crash(r)->instantiatedRagdoll; });
      EXPECT_TRUE(crash(r)->dislodged.value()) << "into the wall at 40 km/h";
      EXPECT_TRUE(crash(r)->instantiatedRagdoll) << "the ragdoll takes the rider's place";
    }
  }
}

TEST(Crash, TakingTheBikeToTheWorkshopFromAnywhereIsNoCrash) {
  // The workshop's move turns the bike onto the spot's heading and stops it
  // in one frame: from a ride at speed (through the pause panel, as a player
  // does), and, with the game running, from every spawn point, facing
  // whichever way the street there runs, on every bike.
  const size_t points = [] {
    ridetest::Ride r("JogoCena");
    return r.w().findAllWithTag("Spawner").size();
  }();
  ASSERT_GE(points, 2u);
  auto expectAtTheSpotOnTheBike = [](ridetest::Ride& r, const std::string& what) {
    const Vector3 spot = game::modifica::Instance(r.w())->oficinaPlace->transform().position();
    EXPECT_LT((r.bike()->transform().position() - spot).magnitude(), 5) << what;
    EXPECT_FALSE(crash(r)->dislodged.value()) << what;
  };
  {
    ridetest::Ride r("JogoCena");
    for (int i = 0; i < 240; ++i) r.cruiseFrame(45);
    ASSERT_GT(r.speed() * 3.6f, 30);
    r.cruiseFrame(0);
    r.script("0 click HUD/Pause\n0.2 click HUD/SettingsPanel/WorkshopRow/GoToWorkshop\n0.4 click HUD/SettingsPanel/Close\n");
    r.run(1.5f);
    expectAtTheSpotOnTheBike(r, "at speed");
  }
  for (int bike = 0; bike < 4; ++bike)
    for (size_t at = 0; at < points; ++at) {
      ridetest::Ride r("JogoCena", bike, at);
      ASSERT_TRUE(game::modifica::Instance(r.w())->BringBikeNear());
      r.run(1.0f);
      expectAtTheSpotOnTheBike(r, "bike " + std::to_string(bike) + " from spawn point " + std::to_string(at));
    }
}

// The two pitches sit one degree apart on either side of the limit, each on a new Ride so that the
// first result cannot affect the second.
TEST(Crash, PitchPastTheLimitThrowsTheRiderAndTheLimitItselfDoesNot) {
  for (auto [pitch, thrown] : {std::pair{87.0f, false}, {88.0f, true}}) {
    Ride r;
    posetest::holdStill(*r.bike());
    // The component under test has to be running, whatever holding the bike still does to the
    // rest.
    crash(r)->setEnabled(true);
    posetest::poseOnRearWheel(*r.bike(), pitch);
    // Posing the bike moves it in one step; with the last velocity forgotten, only the pitch can
    // throw the rider in the single frame that follows.
    crash(r)->lastV.reset();
    r.w().frame(r.dt);
    // Confirms that the component measured the intended angle, so the result below belongs to that
    // pitch.
    EXPECT_NEAR(crash(r)->wheelieAngle, pitch, 0.05f);
    EXPECT_EQ(crash(r)->dislodged.value(), thrown) << pitch << " degrees";
  }
}

// With its rider thrown, a bike circling at town speed on a held throttle has
// no drive: it runs down and comes to rest within a few seconds instead of
// going on round, and R puts the rider back on a bike that rides again.
TEST(Crash, ARiderlessBikeHasNoThrottleAndComesToRest) {
  Ride r;
  for (int i = 0; i < 240; ++i) r.cruiseFrame(35);
  r.script("0 stick 0.6 0\n");
  for (int i = 0; i < 120; ++i) r.cruiseFrame(35);
  ASSERT_GT(r.speed() * 3.6f, 25.0f);
  crash(r)->dislodged = true;
  r.script("0 down Forward\n0 stick 0.6 0\n");
  float fastestLate = 0;
  for (int i = 0; i < 8 * 60; ++i) {
    r.w().frame(r.dt);
    if (i > 5 * 60) fastestLate = std::max(fastestLate, r.speed());
  }
  EXPECT_LT(fastestLate * 3.6f, 3.0f) << "a riderless bike neither drives nor goes on circling";
  r.script("0 up Forward\n0 stick 0 0\n0.1 keydown R\n0.15 keyup R\n");
  r.run(1);
  ASSERT_FALSE(crash(r)->dislodged.value());
  const float roll = std::fmod(r.bike()->transform().eulerAngles().z + 540, 360) - 180;
  EXPECT_LT(std::fabs(roll), 5.0f) << "back on, the bike stands up again";
  r.script("0 down Forward\n");
  r.run(3);
  EXPECT_GT(r.speed(), 5.0f) << "and rides";
}

// Crashes into the wall and waits until the ragdoll is made.
struct Crashed : ::testing::Test {
  // GoogleTest builds a new fixture for each test, so each one has its own ride and its own crash.
  Ride r;
  void SetUp() override {
    aimAtWall(r, 40);
    r.runWhile(1.5f, [&] { return !crash(r)->instantiatedRagdoll; });
    // A fatal failure here keeps the test body from running, so the tests can use the ragdoll
    // without checking it again.
    ASSERT_TRUE(crash(r)->instantiatedRagdoll);
  }
  GameObject* ragdoll() { return crash(r)->instantiatedRagdoll.get(); }
  game::aiaiacontrolador* rider() { return r.bike()->gameObject().getComponentInChildren<game::aiaiacontrolador>(true); }
};

TEST_F(Crashed, TheRagdollTakesTheRiderPlaceAndComesToRestOnTheGroundWithoutExploding) {
  EXPECT_FALSE(rider()->characterGeometry->activeSelf()) << "the rider on the bike is hidden";
  EXPECT_FALSE(rider()->helmet->activeInHierarchy());
  auto* builder = ragdoll()->getComponent<game::foiprochao2>();
  ASSERT_TRUE(builder);
  r.w().frame(r.dt);
  EXPECT_EQ(builder->confJoints.size(), 10u) << "every jointed bone, set up when the builder starts";
  auto bodies = ragdoll()->getComponentsInChildren<Rigidbody>();
  ASSERT_EQ(bodies.size(), 11u);
  float mass = 0;
  for (Rigidbody* b : bodies) mass += b->mass();
  EXPECT_NEAR(mass, 75, 0.5f);
  float fastest = 0, lowest = 10;
  std::vector<Vector3> before;
  // Twelve seconds: what the bike does after it has let its rider go sets where
  // the ragdoll lands, and it needs a moment more to settle on some landings.
  for (int i = 0; i < 720; ++i) {
    if (i == 660)
      for (Rigidbody* b : bodies) before.push_back(b->transform().position());
    r.w().frame(r.dt);
    for (Rigidbody* b : bodies) {
      fastest = std::max(fastest, b->velocity().magnitude());
      lowest = std::min(lowest, b->transform().position().y);
    }
  }
  EXPECT_LT(fastest, 50.0f);
  EXPECT_GT(lowest, -0.05f) << "no bone sinks into the ground";
  for (size_t i = 0; i < bodies.size(); ++i)
    EXPECT_LT(Vector3::distance(bodies[i]->transform().position(), before[i]), 0.01f)
        << bodies[i]->gameObject().name() << " lies still in the last second";
  EXPECT_EQ(bodies[0]->gameObject().name(), "mixamorig:Hips");
  EXPECT_LT(bodies[0]->transform().position().y, 0.4f) << "on the ground";
}

TEST_F(Crashed, TheCameraFollowsTheHipsAndRPutsTheRiderBackWithFiveSafeSeconds) {
  r.run(0.1f);
  auto* cam = r.w().findObjectOfType<game::filmagens>();
  ASSERT_TRUE(cam && cam->target);
  EXPECT_EQ(cam->target->name(), "mixamorig:Hips");
  // The rider on the bike has a bone of the same name, so the name alone would not show which
  // skeleton the camera follows.
  EXPECT_TRUE(cam->target->transform().isChildOf(ragdoll()->transform()));

  r.script("0 keydown R\n0.05 keyup R\n");
  r.run(0.2f);
  EXPECT_FALSE(crash(r)->dislodged.value());
  EXPECT_FALSE(crash(r)->instantiatedRagdoll);
  EXPECT_TRUE(rider()->characterGeometry->activeSelf());
  // At most 0.2 seconds have passed since R, so of five seconds about 4.8 should be left.
  EXPECT_GT(crash(r)->safeTime, 4.5f);
  EXPECT_EQ(cam->target.get(), &r.bike()->gameObject());

  // The safe period ignores even a blow that would throw the rider.
  aimAtWall(r, 40);
  // With the 0.2 seconds before it, this ends about 1.7 seconds after R, well inside the safe
  // period.
  r.run(1.5f);
  EXPECT_FALSE(crash(r)->dislodged.value());
}

TEST_F(Crashed, OnAnotherPeerRDoesNothingButTheRagdollIsThereAllTheSame) {
  // The owner changes after the set-up has thrown the rider. The key script and the wait equal
  // those of the test above, so ownership is what makes the difference.
  r.bike()->getComponent<net::NetworkObject>()->setOwnerClientId(9);
  r.script("0 keydown R\n0.05 keyup R\n");
  r.run(0.2f);
  EXPECT_TRUE(crash(r)->dislodged.value());
  EXPECT_TRUE(crash(r)->instantiatedRagdoll);
}

}  // namespace
}  // namespace moto
