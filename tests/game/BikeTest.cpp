// The bike controller's set-up, its physics step and the input mapper, on the
// real bike template.
#include <gtest/gtest.h>

#include "RideFixture.h"
#include "engine/platform/Preferences.h"
#include "game/motorcycle/butoesdoandroid.h"
#include "game/motorcycle/giradirecao.h"
#include "game/rider/duralperso.h"
#include "engine/render/TextMesh.h"
#include "game/ui/TextDisplay.h"
#include "net/NetworkObject.h"

#include <cmath>
#include <functional>

using namespace moto;
using namespace moto::game;
using ridetest::Ride;

// Runs the bike template in a simulated ride and checks its controller from the gear arithmetic up
// to the on-screen controls. Most tests queue timed input as a script, advance the world, and then
// read the controller's fields or the rigid body. Input passes from buttons or stick through the
// mapper into the custom axes, which the physics step turns into drive, steering and shifts of the
// centre of mass. Giving the bike's network object another owner turns the same template into a
// remote player's bike, which takes its wheel speed and name from networked values.
TEST(Bike, GearAndProgressFollowTheSpeed) {
  // The expected values follow speed divided by the number of gears: the whole part plus one is
  // the gear, the fraction is the ratio. With 5 gears, 12 / 5 = 2.4 gives gear 3 at 0.4, and 24.9
  // / 5 = 4.98 gives gear 5 at 0.98. Past the top gear both stay at their limit, so 30 and 100
  // give gear 5 at 1.
  struct Case {
    int gears;
    float speed;
    int gear;
    float ratio;
  } cases[] = {
      {5, 0, 1, 0},       {5, 12, 3, 0.4f}, {5, 30, 5, 1},    {5, 24.9f, 5, 0.98f}, {5, 5, 2, 0},
      {5, 100, 5, 1},     {3, 4.5f, 2, 0.5f}, {1, 0.25f, 1, 0.25f},
      // A bike set up without gears rides as one with a single gear, rather
      // than dividing by zero.
      {0, 0, 1, 0},       {0, 0.5f, 1, 0.5f}, {0, 7, 1, 1},
  };
  for (auto& c : cases) {
    auto [g, r] = fisicaandamoto::GearFor(c.speed, c.gears);
    EXPECT_EQ(g, c.gear) << c.gears << " gears at " << c.speed;
    EXPECT_NEAR(r, c.ratio, 1e-4) << c.gears << " gears at " << c.speed;
  }
}

TEST(Bike, WakesLevelKeepingItsHeading) {
  Ride r("Empty");
  GameObject* bike = r.w().instantiate("Bike0", {0, 2, 0}, Quaternion::euler(25, 130, -40));
  ASSERT_NE(bike, nullptr) << r.w().log().errors().back();
  // Read without running a frame, so the levelling must already have happened during instantiate.
  Vector3 e = bike->transform().eulerAngles();
  EXPECT_NEAR(e.x, 0, 1e-3);
  EXPECT_NEAR(e.y, 130, 1e-3);
  EXPECT_NEAR(e.z, 0, 1e-3);
}

TEST(Bike, TheOwnersNameComesFromThePreferences) {
  struct Case {
    // Kept apart from the value because a stored empty name differs from no name at all: the first
    // is published as it is, the second becomes "Guest".
    bool stored;
    std::string value;
    std::string published;
  } cases[] = {{false, "", "Guest"}, {true, "", ""}, {true, "Ana", "Ana"},
               {true, std::string(40, 'x'), std::string(32, 'x')}};
  // In the last case a name of 40 characters is cut to the 32 that the published string holds.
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
  // Changed before the first frame, so the bike never runs a frame as the local player's.
  bike->getComponent<net::NetworkObject>()->setOwnerClientId(9);
  auto* ctl = bike->getComponent<fisicaandamoto>();
  r.run(0.1f);
  EXPECT_FALSE(fisicaandamoto::Owner(r.w())) << "not the local player's bike";
  EXPECT_FALSE(ctl->isNameSet);
  // Full throttle written straight into the fields: on the owner it would drive the bike, here it
  // must not. The wheels turn from the networked angular velocity set below.
  ctl->customAccelerationAxis = 1;
  ctl->rawCustomAccelerationAxis = 2;
  ctl->deltaAngularVelocity.applyRemote(10.0f);
  Quaternion front = ctl->motoGeometry.fVisualWheel->transform().child(0)->rotation();
  Quaternion rear = ctl->motoGeometry.rVisualWheel->transform().rotation();
  r.run(0.5f);
  EXPECT_GT(Quaternion::angle(front, ctl->motoGeometry.fVisualWheel->transform().child(0)->rotation()), 1.0f);
  EXPECT_GT(Quaternion::angle(rear, ctl->motoGeometry.rVisualWheel->transform().rotation()), 1.0f);
  Vector3 v = ctl->rb->velocity();
  // The height is left out, since the bike may still be settling on its suspension.
  EXPECT_LT(Vector3(v.x, 0, v.z).magnitude(), 0.05f) << "no drive on another peer";
  ctl->playerName.applyRemote(net::FixedString32("Bia"));
  r.run(0.05f);
  EXPECT_TRUE(ctl->isNameSet);
}

namespace {
// Walks every root and its children down to the leaves without asking whether an object is active,
// so a hidden leftover is counted too. The comparison adds 1 for a match and 0 otherwise.
int objectsNamed(World& w, const std::string& name) {
  int n = 0;
  std::function<void(Transform&)> visit = [&](Transform& t) {
    n += t.gameObject().name() == name;
    for (Transform* c : t.children()) visit(*c);
  };
  for (GameObject* g : w.roots()) visit(g->transform());
  return n;
}
// Needs a bike whose name plate exists, with the text on the plate's first child; check NamePlate
// before calling.
std::string plateText(fisicaandamoto* b) {
  return displayedText(&b->NamePlate->transform().child(0)->gameObject());
}
}  // namespace

TEST(Bike, AnotherPlayersBikeCarriesANamePlateThatFollowsRenamesAndGoesWithTheBike) {
  Ride r("Empty");
  GameObject* bike = r.w().instantiate("Bike0", {0, 0.33f, 0});
  bike->getComponent<net::NetworkObject>()->setOwnerClientId(9);
  auto* ctl = bike->getComponent<fisicaandamoto>();
  ctl->playerName.applyRemote(net::FixedString32("Ana"));
  r.run(0.1f);
  ASSERT_TRUE(ctl->NamePlate) << "made on another peer";
  EXPECT_EQ(objectsNamed(r.w(), "NamePlate"), 1);
  EXPECT_EQ(plateText(ctl), "Ana");
  EXPECT_EQ(displayedText(&ctl->UserInstance->transform().child(0)->gameObject()), "Ana");
  Transform& plate = ctl->NamePlate->transform();
  // Being a child of the bike, the plate moves with it and has to go when the bike is destroyed,
  // which the counts at the end confirm.
  EXPECT_EQ(plate.parent(), &bike->transform());
  EXPECT_NEAR(plate.position().y - bike->transform().position().y, 2.5f, 0.05f);
  auto* text = plate.child(0)->gameObject().getComponent<TextMesh>();
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(text->faceCamera);
  // Readable at 30 m through the ride's 60-degree camera on a 720-line screen:
  // at least 16 pixels a line.
  const float pixelsPerMetre = 720 / (2 * 30 * std::tan(30 * kDeg2Rad));
  // 720 / (60 * tan 30°) is about 20.8 pixels a metre at this distance, so a line must be at least
  // about 0.77 m high in the world. The plate's own scale counts, hence lossyScale.
  EXPECT_GE(text->characterSize * plate.lossyScale().y * pixelsPerMetre, 16);

  ctl->playerName.applyRemote(net::FixedString32("Bia"));
  r.run(0.05f);
  EXPECT_EQ(plateText(ctl), "Bia") << "a rename shows at the next physics step";

  r.w().destroy(bike);
  r.run(0.05f);
  EXPECT_EQ(objectsNamed(r.w(), "NamePlate"), 0);
  EXPECT_EQ(objectsNamed(r.w(), "UserInstance"), 0);
  EXPECT_TRUE(r.w().log().errors().empty()) << r.w().log().errors().front();
}

TEST(Bike, TheOwnersBikeHasNoNamePlate) {
  Ride r("Empty");
  GameObject* bike = r.w().instantiate("Bike0", {0, 0.33f, 0});
  r.run(0.1f);
  auto* ctl = bike->getComponent<fisicaandamoto>();
  EXPECT_FALSE(ctl->NamePlate);
  EXPECT_EQ(objectsNamed(r.w(), "NamePlate"), 0);
  // The owner's bike does have the UserInstance object; it is the text on it that stays empty.
  EXPECT_EQ(displayedText(&ctl->UserInstance->transform().child(0)->gameObject()), "") << "never written";
  r.w().destroy(bike);
  r.run(0.05f);
  EXPECT_TRUE(r.w().log().errors().empty()) << r.w().log().errors().front();
}

TEST(Bike, TheOwnerReferenceOutlivesTheBikeAsAbsent) {
  Ride r("Empty");
  GameObject* bike = r.w().instantiate("Bike0");
  r.run(0.05f);
  ASSERT_TRUE(fisicaandamoto::Owner(r.w()));
  r.w().destroy(bike);
  r.run(0.05f);
  EXPECT_FALSE(fisicaandamoto::Owner(r.w()));
  // The reference reads as absent and still knows that its object was destroyed, which tells it
  // from one that was never set.
  EXPECT_TRUE(fisicaandamoto::Owner(r.w()).destroyed());
  EXPECT_TRUE(r.w().log().errors().empty()) << r.w().log().errors().front();
}

TEST(Bike, HalfASecondFrontWheelIsLeftAloneAndTheBikeRides) {
  // Only one of the two objects of a second front wheel set: the steps for it
  // must neither turn the physics half nor move the visual half.
  for (bool visualHalf : {true, false}) {
    SCOPED_TRACE(visualHalf ? "only the visual half" : "only the physics half");
    Ride r;
    auto* b = r.bike();
    GameObject* half = r.w().createObject("HalfWheel");
    half->transform().setPositionAndRotation({5, 1, 5}, Quaternion::euler(0, 30, 0));
    (visualHalf ? b->motoGeometry.secondaryFVisualWheel : b->motoGeometry.secondaryFPhysicsWheel) = half;
    // The steering starts half a second into the ride, so both the rolling and the turning steps
    // run while half of the second wheel is missing.
    r.script("0 down Forward\n0.5 stick 0.5 0\n");
    r.run(2);
    EXPECT_GT(r.speed(), 5);
    // Compared exactly, because nothing may write to this object; the angle gets a small tolerance
    // for rounding only.
    EXPECT_EQ(half->transform().position(), Vector3(5, 1, 5));
    EXPECT_LT(Quaternion::angle(half->transform().rotation(), Quaternion::euler(0, 30, 0)), 1e-3f);
    EXPECT_TRUE(r.w().log().errors().empty());
  }
}

TEST(Bike, SteeringExactlyZeroUnderThrottleMovesTheCentreOfMassForward) {
  Ride r;
  r.script("0 down Forward\n");
  r.run(1);
  auto* b = r.bike();
  // The configured offset is the resting place; every comparison here is relative to it, so
  // retuning the template doesn't break the test.
  const float base = b->centerOfMassOffset.z;
  EXPECT_GT(b->rb->centerOfMass().z, base + 0.4f);
  b->customSteerAxis = 1e-6f;  // the smallest steering puts it back
  r.run(0.05f);
  EXPECT_NEAR(b->rb->centerOfMass().z, base, 1e-4);
}

TEST(Bike, AskingForAWheelieKeepsTheCentreOfMassBackButTheLatchOnAWheelieDoesNot) {
  Ride r;
  r.script("0 down Forward\n0.5 stick 0 -1\n");
  // Stops at 0.4 s, before the stick moves at 0.5 s, to catch the forward position first. The next
  // run ends at 0.6 s, with the stick pulled back.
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
  // Sets the latch by hand while the stick is centred, so that wheelieInput is on and
  // wheelieRequest off: the centre of mass has to follow the request.
  b->wheelieInput = true;
  r.run(0.05f);
  EXPECT_FALSE(b->wheelieRequest);
  EXPECT_GT(b->rb->centerOfMass().z, base + 0.4f);
}

TEST(Bike, CancellingDriveButtonsGiveNoDriveAtAll) {
  Ride r;
  r.script("0 down Forward\n0 down Backward\n");
  r.run(2);
  // Forward alone reads 2, so a sum of 0 shows that the two buttons weigh the same.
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
// Starts each test from a ride that has already run one frame, which gives the mapper time to pick
// its mode and show or hide the controls. The tests then reach the mapper through the current
// bike, and the controls by their names in the scene.
struct Mapper : ::testing::Test {
  Ride r;
  Mapper() { r.run(1.0f / 60); }
  giradirecao* mapper() { return r.bike()->getComponent<giradirecao>(); }
  GameObject* obj(const char* name) { return r.w().find(name) ? r.w().find(name) : nullptr; }
  // Tries the path under each root and answers for the first match. It reads the object's own
  // switch, not its parents', and a path found nowhere also counts as not shown.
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
  // The fallback of -1 tells a mode that was never stored from the two real ones, 1 for the
  // joystick and 0 for buttons.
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
    // Skips the first reading, which has no earlier one to compare with, and the last, where the
    // limit of 1 may shorten the step.
    if (frames > 0 && a < 1) {
      EXPECT_NEAR(a - prev, 0.04f, 1e-4) << "frame " << frames;
    }
    prev = a;
    // The bound of 100 ends the loop if the throttle never reaches 1.
    return a < 1 && ++frames < 100;
  });
  // A raw reading of 2 over 0.02 s adds 0.04 a frame, and 1 / 0.04 is 25 frames.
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
  // The two inputs overlap: key alone from 0, key and touch from 0.1, touch alone from 0.2. The
  // runs stop at 0.05, 0.15 and 0.25 s, once inside each stretch.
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
  // The button is still held from the script above, so the change of mode alone makes it count as
  // throttle.
  mapper()->ChangeControllerMode(false);
  r.run(0.1f);
  EXPECT_EQ(r.bike()->rawCustomAccelerationAxis, 2);
}

TEST(InputMapper, ALaterBikeFindsTheControlsTheModeSwitchHid) {
  // Joystick mode hid the steering and wheelie buttons, then button mode hid
  // the joystick: a respawned bike must find both sets, shown or not.
  for (bool buttonsFirst : {false, true}) {
    SCOPED_TRACE(buttonsFirst ? "the joystick hidden" : "the buttons hidden");
    Ride r;
    r.run(1.0f / 60);
    // The first pass picks the joystick and so hides the buttons, the second picks the buttons and
    // hides the joystick.
    r.bike()->getComponent<giradirecao>()->ChangeControllerMode(!buttonsFirst);
    r.w().destroy(&r.bike()->gameObject());
    // Lets the old bike go before the new one looks for its controls.
    r.run(1.0f / 60);
    r.w().instantiate("Bike0", {0, 0.33f, 0});
    r.run(0.1f);
    auto* m = r.bike()->getComponent<giradirecao>();
    EXPECT_TRUE(m->left && m->right && m->wheelie && m->backward && m->joystick);
    m->ChangeControllerMode(buttonsFirst);  // the other mode now
    // Steers with the set that was hidden when the new bike was made, so a reference it missed
    // would leave the axis at 0.
    r.script(buttonsFirst ? "0 stick 1 0\n" : "0 down Right\n");
    r.run(0.5f);
    EXPECT_GT(r.bike()->customSteerAxis, 0.3f) << "it steers with the controls that were hidden";
  }
}
