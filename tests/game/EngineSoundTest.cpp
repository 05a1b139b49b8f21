// The engine sound's pitch and volume against throttle, gear and air time. The
// bike belongs to another player and is held still, so nothing but the test
// writes the ride state the sound reads.
#include <gtest/gtest.h>

#include "PoseFixture.h"
#include "engine/audio/AudioSource.h"
#include "game/motorcycle/roncomotos.h"
#include "net/NetworkObject.h"

using namespace moto;
using namespace moto::game;
using ridetest::Ride;

namespace {

// The tests write throttle, gear, gear ratio and air state straight into a bike with `ride`, step
// the world with `frames`, and compare the pitch and volume of its AudioSource with values worked
// out by hand. The sound moves towards its target by a fraction of the gap each frame. One frame
// therefore shows the blending step and its starting point, while 150 frames show where it
// settles.
struct EngineSound : ::testing::Test {
  Ride r{"Empty"};
  fisicaandamoto* bike = nullptr;
  roncomotos* sound = nullptr;
  AudioSource* source = nullptr;

  EngineSound() {
    // A frame covers dt times `EngineFlow` of the gap, so this step gives 2% at a flow of one.
    r.dt = 0.02f;
    bike = spawn(0);
    sound = bike->gameObject().getComponentInChildren<roncomotos>();
    source = sound->gameObject().getComponent<AudioSource>();
  }
  fisicaandamoto* spawn(float x) {
    GameObject* g = r.w().instantiate("Bike0", {x, 0.33f, 0});
    g->getComponent<net::NetworkObject>()->setOwnerClientId(9);
    // The bike runs one frame under its new owner before it is held still and handed to the test.
    r.run(r.dt);
    auto* b = g->getComponent<fisicaandamoto>();
    posetest::holdStill(*b);
    return b;
  }
  void ride(float throttle, int gear, float gearRatio, bool airborne) {
    bike->rawCustomAccelerationAxis = throttle;
    bike->engineSettings.currentGear = gear;
    bike->engineSettings.gearRatio = gearRatio;
    bike->isAirborne = airborne;
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) r.w().frame(r.dt);
  }
};

}  // namespace

TEST_F(EngineSound, AtAFiftiethOfASecondAndFlowOneEachFrameCoversTwoPercentOfTheGap) {
  sound->EngineFlow = 1;
  ride(0, 3, 0, false);
  source->pitch = 1;
  source->volume = 0.1f;
  frames(1);
  // From 1 towards the idle pitch 1.6 this gives 1.012; the volume goes from 0.1 towards 0.5 and
  // reaches 0.108.
  EXPECT_NEAR(source->pitch, 1 + (1.6f - 1) * 0.02f, 1e-5f);
  EXPECT_NEAR(source->volume, 0.1f + (0.5f - 0.1f) * 0.02f, 1e-5f);

  // Under throttle the gap is the one to full volume and to the throttle pitch.
  ride(2, 3, 0.5f, false);
  // Set apart from the source's current pitch of 1.012, to show that the blend under throttle
  // starts from `prevPitch`.
  sound->prevPitch = 1.2f;
  // The curve is read at the gear ratio plus a tenth of the gear: 0.5 + 0.3 in gear 3.
  const float target = sound->engineRPM(0.5f + 0.3f) + 1;  // at rest: no speed term
  const float vol = source->volume;
  frames(1);
  EXPECT_NEAR(source->pitch, 1.2f + (target - 1.2f) * 0.02f, 1e-5f);
  EXPECT_NEAR(source->volume, vol + (1 - vol) * 0.02f, 1e-5f);
  EXPECT_FLOAT_EQ(sound->prevPitch, source->pitch);
}

TEST_F(EngineSound, OffTheThrottleItIdlesByGearAndInTheAirItRevs) {
  struct Case {
    float throttle;
    bool airborne;
    float pitch;
    const char* what;
  } cases[] = {
      {0, false, 1.6f, "throttle released in gear 3"},
      {-2, false, 1.6f, "braking in gear 3"},
      {0, true, 2.1f + 0.8f, "in the air in gear 3: 2.1 + the curve at 1"},
      {2, true, 2.1f + 0.8f, "throttle open in the air"},
  };
  for (auto& c : cases) {
    ride(c.throttle, 3, 0.4f, c.airborne);
    // Starting at full volume makes each case come down to 0.5 by itself rather than inherit it
    // from the case before.
    source->volume = 1;
    frames(150);
    EXPECT_NEAR(source->pitch, c.pitch, 1e-3f) << c.what;
    EXPECT_NEAR(source->volume, 0.5f, 1e-3f) << c.what;
  }
  // The airborne cases have the curve's value at 1 written in as 0.8, so they hold only while the
  // curve gives that.
  ASSERT_FLOAT_EQ(sound->engineRPM(1), 0.8f) << "Bike0's curve changed: update the cases";
}

TEST_F(EngineSound, OpeningTheThrottleAgainStartsFromTheLastThrottlePitch) {
  ride(2, 3, 0.9f, false);
  frames(150);
  const float throttlePitch = sound->prevPitch;
  EXPECT_NEAR(source->pitch, sound->engineRPM(1.2f) + 1, 1e-3f);

  ride(0, 3, 0.9f, false);
  frames(150);
  ASSERT_NEAR(source->pitch, 1.6f, 1e-3f);
  EXPECT_FLOAT_EQ(sound->prevPitch, throttlePitch) << "idling leaves it alone";

  ride(2, 1, 0.1f, false);
  // A single frame, because after many the pitch would be near its target wherever it had started.
  frames(1);
  const float a = 0.02f * sound->EngineFlow;
  const float target = sound->engineRPM(0.2f) + 1;
  EXPECT_NEAR(source->pitch, throttlePitch + (target - throttlePitch) * a, 1e-5f);
}

TEST_F(EngineSound, EachBikesSoundFollowsItsOwnBike) {
  fisicaandamoto* second = spawn(4);
  auto* secondSource = second->gameObject().getComponentInChildren<AudioSource>();
  second->rawCustomAccelerationAxis = 2;
  second->engineSettings.currentGear = 4;
  second->engineSettings.gearRatio = 0.9f;
  ride(0, 1, 0, false);
  frames(150);
  EXPECT_NEAR(source->pitch, 1.2f, 1e-3f) << "the first bike idles in gear 1";
  // The first bike's curve serves for the second because both come from the same prefab; its input
  // is 0.9 + 0.4 in gear 4.
  EXPECT_NEAR(secondSource->pitch, sound->engineRPM(1.3f) + 1, 1e-3f) << "the second revs under its own throttle";
}
