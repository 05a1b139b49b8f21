// The rider on the real bike: its rig and animator, mounting, the left foot at
// a stop, the other peers' view, and the maneuvers with their selector.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "PoseFixture.h"
#include "RideFixture.h"
#include "engine/anim/Animator.h"
#include "engine/anim/Rig.h"
#include "engine/anim/TwoBoneIKConstraint.h"
#include "engine/physics/Rigidbody.h"
#include "engine/render/ParticleSystem.h"
#include "engine/render/MeshRenderer.h"
#include "game/motorcycle/butoesdoandroid.h"
#include "game/rider/Manobra.h"
#include "game/rider/aiaiacontrolador.h"
#include "game/rider/duralperso.h"
#include "game/rider/fazacrobacias.h"
#include "game/rider/mlkcaido.h"
#include "game/rider/quenolcontrole.h"
#include "net/NetworkObject.h"

namespace moto {
namespace {

using ridetest::Ride;

struct RiderRide : ::testing::Test {
  Ride r;
  game::aiaiacontrolador* rider() { return r.bike()->gameObject().getComponentInChildren<game::aiaiacontrolador>(true); }
  game::mlkcaido* crash() { return r.bike()->getComponent<game::mlkcaido>(); }
  float weight(GameObject* holder) { return holder->getComponent<TwoBoneIKConstraint>()->weight(); }
  Vector3 bone(const char* name) {
    std::function<Transform*(Transform&)> find = [&](Transform& t) -> Transform* {
      if (t.gameObject().name() == name) return &t;
      for (Transform* c : t.children())
        if (Transform* f = find(*c)) return f;
      return nullptr;
    };
    return find(rider()->transform())->position();
  }
  void key(const char* k) { r.script(std::string("0 keydown ") + k + "\n0.02 keyup " + k + "\n"); }
};

TEST_F(RiderRide, PullingAwayPutsTheLeftFootOnThePegAndStoppingPutsItDown) {
  // At a standstill: the foot on the road beside the bike, the right one on its peg.
  r.run(0.5f);
  EXPECT_EQ(weight(rider()->leftFootIK.get()), 0);
  EXPECT_LT(bone("mixamorig:LeftFoot").y, 0.15f) << "the left foot stands on the road";
  EXPECT_GT(bone("mixamorig:RightFoot").y, 0.45f) << "the right one on its peg";

  r.script("0 down Forward\n");
  r.run(2);
  EXPECT_EQ(rider()->clipInfoCurrent, "MotoIdleToStart");
  EXPECT_EQ(weight(rider()->leftFootIK.get()), 1);
  EXPECT_EQ(weight(rider()->leftFootIdleIK.get()), 0);
  EXPECT_GT(bone("mixamorig:LeftFoot").y, 0.45f) << "on the peg when riding";

  // Brake to a stop (let go before the brake turns into reverse).
  r.script("0 up Forward\n0 keydown S\n");
  r.runWhile(8, [&] { return r.speed() > 0.3f; });
  r.script("0 keyup S\n");
  r.runWhile(3, [&] { return rider()->clipInfoCurrent != "MotoIdle"; });
  EXPECT_EQ(rider()->clipInfoLast, "MotoIdle");
  r.run(0.6f);
  EXPECT_EQ(weight(rider()->leftFootIK.get()), 0);
  EXPECT_EQ(weight(rider()->leftFootIdleIK.get()), 1);
  EXPECT_LT(bone("mixamorig:LeftFoot").y, 0.2f) << "down again at the stop";
}

TEST_F(RiderRide, ReturnAtAStandstillDismountsAndMountsOnceEveryCoolDown) {
  r.run(0.2f);
  GameObject* standing = rider()->externalCharacter.get();
  ASSERT_TRUE(standing);
  EXPECT_FALSE(standing->activeSelf());
  key("Return");
  r.run(0.1f);
  key("Return");  // within the 1.5 s cool-down: ignored
  r.run(0.9f);
  EXPECT_FALSE(crash()->onBike);
  EXPECT_EQ(rider()->rig->weight(), 0) << "the rig faded out";
  EXPECT_TRUE(standing->activeSelf()) << "the standing rider shows 0.2 s after the fade";
  EXPECT_FALSE(rider()->characterGeometry->activeSelf());
  const Transform& bike = r.bike()->transform();
  Vector3 offset = standing->transform().position() - bike.position();
  EXPECT_NEAR(Vector3::dot(offset, rider()->transform().right()), -0.5f, 0.05f) << "half a metre to the left";
  float facing = std::fmod(standing->transform().eulerAngles().y - bike.eulerAngles().y + 720, 360);
  EXPECT_NEAR(facing, 80, 1);

  r.run(1);
  key("Return");
  r.run(0.6f);
  EXPECT_TRUE(crash()->onBike);
  EXPECT_EQ(rider()->rig->weight(), 1);
  EXPECT_TRUE(rider()->characterGeometry->activeSelf());
  EXPECT_FALSE(standing->activeSelf());
  EXPECT_EQ(rider()->anim->currentStateName(), "OnBike");

  // Creeping forward at 0.2 m/s is not standing still.
  r.run(1.6f);
  for (Rigidbody* b : r.bike()->gameObject().getComponentsInChildren<Rigidbody>()) b->setVelocity(r.bike()->transform().forward() * 0.2f);
  key("Return");
  r.w().frame(r.dt);
  EXPECT_TRUE(crash()->onBike);
}

// Off the bike, nothing of the seated rider shows (the helmet on his head
// included), the throttle and the brake move nothing, and the standing rider
// stays where he got off even when the bike is pushed away; back on, the seated
// rider and his helmet show again.
TEST_F(RiderRide, OffTheBikeTheSeatedRiderIsHiddenTheBikeDoesNotDriveAndTheStandingRiderStays) {
  r.run(0.2f);
  GameObject* standing = rider()->externalCharacter.get();
  ASSERT_TRUE(standing);
  key("Return");
  r.run(1);
  ASSERT_FALSE(crash()->onBike);
  ASSERT_TRUE(standing->activeInHierarchy());
  auto seatedShown = [&] {
    std::vector<std::string> shown;
    for (MeshRenderer* m : rider()->gameObject().getComponentsInChildren<MeshRenderer>(true))
      if (m->gameObject().activeInHierarchy() && !m->transform().isChildOf(standing->transform()))
        shown.push_back(m->gameObject().name());
    return shown;
  };
  EXPECT_EQ(seatedShown(), std::vector<std::string>{}) << "nothing of the seated rider floats over the seat";
  const Vector3 stood = standing->transform().position();
  const Vector3 parked = r.bike()->transform().position();

  r.script("0 down Forward\n0 keydown Space\n");
  r.run(3);
  EXPECT_LT(r.speed(), 0.3f) << "a bike without its rider does not drive";
  EXPECT_LT(Vector3::distance(r.bike()->transform().position(), parked), 0.3f);
  r.script("0 up Forward\n0 keyup Space\n0 down Backward\n");
  r.run(2);
  EXPECT_LT(r.speed(), 0.3f) << "nor reverse";
  r.script("0 up Backward\n");

  // Pushed away, the bike leaves its rider where he stood.
  for (Rigidbody* b : r.bike()->gameObject().getComponentsInChildren<Rigidbody>()) b->setVelocity(r.bike()->transform().forward() * 3.0f);
  r.run(1);
  EXPECT_GT(Vector3::distance(r.bike()->transform().position(), parked), 1.0f);
  EXPECT_LT(Vector3::distance(standing->transform().position(), stood), 0.02f) << "the standing rider stays where he stood";

  // Caught again, it takes its rider back.
  for (Rigidbody* b : r.bike()->gameObject().getComponentsInChildren<Rigidbody>()) {
    b->setVelocity({});
    b->setAngularVelocity({});
  }
  r.run(0.5f);
  key("Return");
  r.run(1);
  ASSERT_TRUE(crash()->onBike);
  EXPECT_TRUE(rider()->characterGeometry->activeInHierarchy());
  EXPECT_TRUE(rider()->helmet->activeInHierarchy());
  EXPECT_FALSE(standing->activeInHierarchy());
  r.script("0 down Forward\n");
  r.run(2);
  EXPECT_GT(r.speed(), 3.0f) << "back on, the throttle drives again";
}

TEST_F(RiderRide, AnotherPeersRiderIsNeverShownOffTheBikeAndItsSpeedIsZeroOrFour) {
  r.bike()->getComponent<net::NetworkObject>()->setOwnerClientId(9);
  r.run(0.2f);
  ASSERT_FALSE(rider()->isOwner());
  Animator* anim = rider()->anim.get();
  EXPECT_EQ(anim->getFloat("Speed"), 0);
  rider()->isSpeedHigh.applyRemote(true);
  r.run(0.1f);
  EXPECT_EQ(anim->getFloat("Speed"), 4);
  rider()->characterGeometry->setActive(false);
  r.run(0.05f);
  EXPECT_TRUE(rider()->characterGeometry->activeSelf());
}

// The maneuvers on a bike posed on its rear wheel.
struct Stunt : RiderRide {
  game::fazacrobacias* sel() { return r.bike()->getComponent<game::fazacrobacias>(); }
  game::Manobra* at(int i) { return sel()->manobras[static_cast<size_t>(i)].get(); }
  void pose(float pitch) {
    posetest::poseOnRearWheel(*r.bike(), pitch);
    r.run(0.1f);
  }
  void SetUp() override {
    r.run(0.1f);
    posetest::holdStill(*r.bike());
    // The crash component measures the pitch; posing must not throw the rider.
    crash()->setEnabled(true);
    crash()->safeTime = 1e9f;
  }
};

TEST_F(Stunt, ThePitchDrivesTheFootDownAndTheSelectorKeepsOneManeuverOn) {
  ASSERT_EQ(sel()->manobras.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(at(i)->enabled());
  sel()->active = 0;
  EXPECT_TRUE(at(0)->enabled());
  struct Case {
    float pitch, progress;
  } cases[] = {{21.5f, 1}, {40, 1}, {14, 1}};
  auto* foot = at(0)->members[0].objectToMove.get();
  for (auto c : cases) {
    pose(c.pitch);
    ASSERT_TRUE(r.bike()->isOnWheelie) << c.pitch;
    EXPECT_NEAR(at(0)->progress.value(), c.progress, 0.02f) << c.pitch;
    EXPECT_NEAR(weight(rider()->leftFootIK.get()), c.progress, 0.02f);
    EXPECT_FALSE(rider()->gameObject().getComponent<game::duralperso>()->enabled()) << "the maneuver holds the limbs";
  }
  EXPECT_GT(Vector3::distance(foot->transform().localPosition(), at(0)->members[0].firstPosition), 0.2f) << "off the peg";
  EXPECT_LT(bone("mixamorig:LeftFoot").y, bone("mixamorig:RightFoot").y - 0.2f) << "the left foot reaches down";

  // Another maneuver: the first one's limbs go back first.
  sel()->active = 3;
  EXPECT_FALSE(at(0)->enabled());
  EXPECT_TRUE(at(3)->enabled());
  EXPECT_LT(Vector3::distance(foot->transform().localPosition(), at(0)->members[0].firstPosition), 1e-4f);
  sel()->active = 3;  // the same again: nothing changes
  EXPECT_TRUE(at(3)->enabled());
  pose(40);
  EXPECT_NEAR(at(3)->progress.value(), 1, 1e-4f);

  // None: every constraint of the last one back at weight 1, the driver on again.
  sel()->active = -1;
  EXPECT_FALSE(at(3)->enabled());
  EXPECT_EQ(weight(rider()->leftFootIK.get()), 1);
  EXPECT_EQ(at(3)->progress.value(), 0);
  EXPECT_TRUE(rider()->gameObject().getComponent<game::duralperso>()->enabled());
}

// FOOT puts the left boot flat on the road (its sole, 2.5 cm under the ankle,
// within 3 cm of it) at every pitch a wheelie holds, the hips letting down as
// far as the leg needs while the hands stay on the grips; in a real wheelie too.
TEST_F(Stunt, TheFootDownStandsOnTheRoadAtEveryPitchAWheelieHolds) {
  sel()->active = 0;
  Transform* grip = r.bike()->transform().find("Handles/Throttle");
  ASSERT_TRUE(grip);
  const std::string arm = "mixamorig:Hips/mixamorig:Spine/mixamorig:Spine1/mixamorig:Spine2/mixamorig:RightShoulder/"
                          "mixamorig:RightArm/mixamorig:RightForeArm/mixamorig:RightHand";
  for (float pitch : {14.0f, 18.0f, 22.0f, 30.0f, 37.0f, 45.0f}) {
    pose(pitch);
    ASSERT_TRUE(r.bike()->isOnWheelie) << pitch;
    // Riding, the standstill's foot-on-the-road constraint is faded out.
    rider()->leftFootIdleIK->getComponent<TwoBoneIKConstraint>()->setWeight(0);
    r.run(0.1f);
    EXPECT_NEAR(bone("mixamorig:LeftFoot").y - 0.025f, 0, 0.03f) << "the sole on the road at " << pitch << " degrees";
    EXPECT_NEAR(bone("mixamorig:LeftToeBase").y, bone("mixamorig:LeftFoot").y, 0.03f) << "flat, not tipped up with the bike";
    EXPECT_LT(Vector3::distance(rider()->transform().find(arm)->position(), grip->position()), 0.05f) << "the hand stays on the grip";
  }
  sel()->active = -1;
  r.run(0.1f);
  EXPECT_GT(bone("mixamorig:LeftUpLeg").y, 1.0f) << "back on the seat";
}

TEST(FootDown, InARealWheelieTheBootRunsOnTheRoad) {
  Ride r;
  r.script("0.2 keydown 1\n0.25 keyup 1\n0.3 keydown W\n2.0 keydown Space\n");
  auto* rider = r.bike()->gameObject().getComponentInChildren<game::aiaiacontrolador>(true);
  Transform* foot = rider->transform().find("mixamorig:Hips/mixamorig:LeftUpLeg/mixamorig:LeftLeg/mixamorig:LeftFoot");
  ASSERT_TRUE(foot);
  int onWheelie = 0, held = 0;
  for (int i = 0; i < 300; ++i) {
    r.w().frame(r.dt);
    held = r.bike()->isOnWheelie ? held + 1 : 0;
    // The limbs are posed after the frame's rig: the boot lands a frame later.
    if (held < 3) continue;
    ++onWheelie;
    EXPECT_NEAR(foot->position().y - 0.025f, 0, 0.03f) << "frame " << i;
  }
  EXPECT_GT(onWheelie, 60);
}

// HAND holds the right hand up, open; back on the bar it grips again.
TEST_F(Stunt, TheHandOffOpensTheHand) {
  game::Manobra* handOff = at(2);
  ASSERT_FALSE(handOff->members.empty());
  game::quenolcontrole* hand = handOff->members[0].hand.get();
  ASSERT_TRUE(hand) << "the maneuver knows its hand";
  sel()->active = 2;
  pose(30);
  EXPECT_GT(handOff->progress.value(), 0.5f);
  EXPECT_TRUE(hand->isHandOpen);
  ASSERT_FALSE(hand->fingers.empty());
  for (auto& f : hand->fingers) EXPECT_LT(Quaternion::angle(f->transform().localRotation(), Quaternion::identity()), 0.5f);
  sel()->active = -1;
  r.run(0.1f);
  EXPECT_FALSE(hand->isHandOpen);
}

TEST_F(Stunt, AManeuverWithoutADriverEasesInAndACrashPutsTheLimbsBack) {
  game::Manobra* leg = at(1);
  sel()->active = 1;
  r.w().frame(0.05f);
  EXPECT_NEAR(leg->progress.value(), 0.5f, 1e-4f);
  r.w().frame(0.05f);
  EXPECT_NEAR(leg->progress.value(), 0.75f, 1e-4f);
  r.w().frame(0.1f);
  EXPECT_NEAR(leg->progress.value(), 1, 1e-4f);
  auto& m = leg->members[0];
  EXPECT_LT(Vector3::distance(m.objectToMove->transform().position(), m.moveTo->transform().position()), 1e-3f);
  crash()->dislodged = true;
  EXPECT_LT(Vector3::distance(m.objectToMove->transform().localPosition(), m.firstPosition), 1e-4f)
      << "the crash's change resets the selected maneuver";
}

// In a steady turn at town speed the rider's upper body (hips to head, seen
// from behind) leans with the bike, to the same side and a little further into
// the turn, never more upright than the bike.
TEST(Lean, TheUpperBodyLeansWithTheBikeInATurn) {
  for (float stick : {1.0f, -1.0f}) {
    SCOPED_TRACE(stick);
    Ride r;
    for (int i = 0; i < 240; ++i) r.cruiseFrame(35);
    r.script(std::string("0 stick ") + (stick > 0 ? "1" : "-1") + " 0\n");
    for (int i = 0; i < 150; ++i) r.cruiseFrame(35);
    Transform& self = r.bike()->gameObject().getComponentInChildren<game::aiaiacontrolador>(true)->transform();
    const Vector3 hips = self.find("mixamorig:Hips")->position();
    const Vector3 head =
        self.find("mixamorig:Hips/mixamorig:Spine/mixamorig:Spine1/mixamorig:Spine2/mixamorig:Neck/mixamorig:Head")->position();
    Vector3 right = r.bike()->transform().right();
    right.y = 0;
    right = right.normalized();
    auto lean = [&](const Vector3& v) { return std::atan2(Vector3::dot(v, right), v.y) * 57.2958f; };
    const float bike = lean(r.bike()->transform().up()) * stick;
    const float body = lean(head - hips) * stick;
    ASSERT_GT(bike, 20) << "the bike leans into the turn";
    EXPECT_GT(body, bike) << "the rider leans with it";
    EXPECT_LT(body, bike + 15) << "but does not fall into the turn";
  }
}

TEST(Smoke, TheButtonHeatsTheSmokeInFiveTimesTheTimeItTakesToCool) {
  Ride r;
  auto* smoke = r.bike()->getComponent<game::voandoparti>();
  ASSERT_TRUE(smoke && smoke->ps);
  EXPECT_TRUE(smoke->ps->transform().isChildOf(r.bike()->transform())) << "the smoke comes off the bike";
  EXPECT_EQ(smoke->mb.get(), r.w().find("HUD/Smoke")->getComponent<game::butoesdoandroid>()) << "the ride screen's button";
  r.script("0 keydown F\n");
  const double t0 = r.w().time().time();
  r.runWhile(10, [&] { return smoke->ps->emissionRate <= 0; });
  EXPECT_GT(smoke->temperature, 50);
  EXPECT_NEAR(r.w().time().time() - t0, 3.46, 0.05) << "emission starts about 3.46 s in";
  r.run(40);
  EXPECT_NEAR(smoke->ps->emissionRate, 400, 2);
  r.script("0 keyup F\n");
  const double t1 = r.w().time().time();
  r.runWhile(2, [&] { return smoke->ps->emissionRate > 0; });
  EXPECT_NEAR(r.w().time().time() - t1, 0.7, 0.05) << "cold again in about 0.7 s";
  EXPECT_EQ(game::voandoparti::Emission(50), 0);
  EXPECT_EQ(game::voandoparti::Emission(100), 400);
}

// Every ride scene has the stunt row and SMOKE: the buttons and the keys 0 to 4
// select the maneuver of the local bike, and F heats its smoke.
TEST(StuntRow, EveryRideSceneHasItAndItsKeysSelectTheLocalBikesManeuver) {
  for (const char* scene : {"TestTrack", "JogoCena", "CenaPlay", "City"}) {
    SCOPED_TRACE(scene);
    Ride r(scene);
    ASSERT_TRUE(r.bike());
    auto* sel = r.bike()->getComponent<game::fazacrobacias>();
    ASSERT_TRUE(sel);
    for (const char* b : {"None", "Foot", "Leg", "Hand", "Feet"})
      EXPECT_TRUE(r.w().find(std::string("HUD/Maneuvers/") + b)) << b;
    struct Case {
      const char* key;
      int active;
    } cases[] = {{"2", 1}, {"4", 3}, {"1", 0}, {"3", 2}, {"0", -1}};
    for (auto c : cases) {
      r.script(std::string("0 keydown ") + c.key + "\n0.02 keyup " + c.key + "\n");
      r.run(0.1f);
      EXPECT_EQ(sel->active.value(), c.active) << "key " << c.key;
    }
    r.w().find("HUD/Maneuvers/Leg")->getComponent<game::ChangeManobra>()->SetManobra();
    EXPECT_EQ(sel->active.value(), 1) << "the LEG button";
    auto* smoke = r.bike()->getComponent<game::voandoparti>();
    ASSERT_TRUE(smoke && smoke->mb);
    r.script("0 keydown F\n");
    r.run(0.2f);
    EXPECT_TRUE(smoke->buttonPressed.value());
    EXPECT_GT(smoke->temperature, 0);
  }
}

// The owner keeps everything; another peer's copy loses the listed component
// (by its object and type) and the listed object; a listed type the object
// hasn't got is a content error, and the rest is still stripped.
TEST(OwnerOnlyParts, TheOtherPeersCopyLosesThemAndTheOwnersKeepsThem) {
  for (net::ClientId owner : {net::ClientId{0}, net::ClientId{9}}) {
    World w(ridetest::gameWorldOptions());
    GameObject* bike = w.createObject("Bike");
    bike->addComponent<net::NetworkObject>()->setOwnerClientId(owner);
    bike->addComponent<ParticleSystem>();
    GameObject* cam = w.createObject("OwnersCamera");
    cam->transform().setParent(&bike->transform());
    auto* strip = bike->addComponent<game::tiraosobjetos>();
    strip->components = {{bike, "ParticleSystem"}, {bike, "Camera"}};
    strip->objects = {cam};
    w.frame(1.0f / 60);
    w.frame(1.0f / 60);
    const bool other = owner != 0;
    EXPECT_EQ(bike->getComponent<ParticleSystem>() == nullptr, other) << "owner " << owner;
    EXPECT_EQ(w.find("Bike/OwnersCamera") == nullptr, other) << "owner " << owner;
    bool said = false;
    for (const std::string& e : w.log().errors()) said = said || e.find("no Camera") != std::string::npos;
    EXPECT_EQ(said, other) << "no Camera on the bike to remove";
  }
}

// One object of the list is shown on waking, the same one for the same seed,
// and over many wakes every one of them is picked; an empty list shows nothing.
TEST(RandomPick, OneOfTheListIsShownOnWaking) {
  std::set<int> picked;
  for (uint64_t seed = 1; seed <= 40; ++seed) {
    World w(ridetest::gameWorldOptions());
    w.random().seed(seed);
    // Woken as content wakes it: made inactive, filled in, then switched on.
    GameObject* holder = w.createObject("Idles");
    holder->setActive(false);
    std::vector<GameObject*> shown;
    auto* pick = holder->addComponent<game::scriptdeanimacao>();
    for (int i = 0; i < 3; ++i) {
      GameObject* g = w.createObject("Idle" + std::to_string(i));
      g->setActive(false);
      pick->Animations.push_back(g);
      shown.push_back(g);
    }
    ASSERT_EQ(pick->chosen, -1) << "not awake yet";
    holder->setActive(true);
    ASSERT_GE(pick->chosen, 0);
    int active = 0;
    for (GameObject* g : shown) active += g->activeSelf();
    EXPECT_EQ(active, 1);
    EXPECT_TRUE(shown[static_cast<size_t>(pick->chosen)]->activeSelf());
    picked.insert(pick->chosen);
  }
  EXPECT_EQ(picked.size(), 3u) << "each of the three is picked";
  World w(ridetest::gameWorldOptions());
  auto* none = w.createObject("Nothing")->addComponent<game::scriptdeanimacao>();
  w.frame(1.0f / 60);
  EXPECT_EQ(none->chosen, -1);
}

}  // namespace
}  // namespace moto
