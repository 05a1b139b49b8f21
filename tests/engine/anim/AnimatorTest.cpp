// Clips, controllers and the animator on a two-bone skeleton of plain objects.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "engine/anim/AnimationClip.h"
#include "engine/anim/AnimationSystem.h"
#include "engine/anim/Animator.h"
#include "engine/anim/AnimatorController.h"
#include "engine/scene/World.h"

namespace moto {
namespace {

// The text goes through the real parser, with one track for the knee holding two keys, at 0 and at
// `length`. Rotation runs from `fromDeg` to `toDeg` about x while y climbs from 0 to 1. Equal
// angles give a constant pose, so the knee's pitch alone then tells which clip is playing.
std::shared_ptr<AnimationClip> clipOf(const std::string& name, float length, bool loop, float fromDeg, float toDeg) {
  auto text = R"({"length": )" + std::to_string(length) + R"(, "loop": )" + (loop ? "true" : "false") +
              R"(, "tracks": [{"path": "Hips/Knee", "times": [0, )" + std::to_string(length) + R"(],
                 "rotations": [[)" + std::to_string(fromDeg) + R"(, 0, 0], [)" + std::to_string(toDeg) + R"(, 0, 0]],
                 "positions": [[0, 0, 0], [0, 1, 0]]}]})";
  return AnimationClip::fromJson(text, name);
}

// Stands in for the content folder when a controller is parsed. `load` is static and takes its
// table as `void*`, so the pointer handed over with it must be a `Clips`. An unknown name gives
// null, which the controller's parser reports as a missing clip.
struct Clips {
  std::map<std::string, std::shared_ptr<AnimationClip>> byName;
  static std::shared_ptr<AnimationClip> load(void* self, const std::string& n) {
    auto& m = static_cast<Clips*>(self)->byName;
    auto it = m.find(n);
    return it == m.end() ? nullptr : it->second;
  }
};

// Euler angles can come back as 340 where a clip says -20, so anything above 180 is brought down
// by a full turn before it is compared.
float kneePitch(GameObject* knee) {
  float x = knee->transform().localEulerAngles().x;
  return x > 180 ? x - 360 : x;
}

TEST(Clip, KeysBlendLinearlyLoopingClipsWrapAndOthersHoldTheirEnds) {
  auto c = clipOf("Bend", 2, true, 0, 40);
  const AnimationTrack& t = c->tracks[0];
  // One second is halfway through the two-second clip, so 0 to 40 degrees gives 20.
  EXPECT_NEAR(t.sampleRotation(c->clipTime(1)).eulerAngles().x, 20, 0.5f);
  EXPECT_NEAR(t.samplePosition(c->clipTime(0.5f)).y, 0.25f, 1e-5f);
  // 5 s is two whole loops of 2 s plus 1 s.
  EXPECT_NEAR(c->clipTime(5), 1, 1e-5f) << "wraps";
  auto once = clipOf("Once", 2, false, 0, 40);
  EXPECT_NEAR(once->clipTime(5), 2, 1e-5f) << "holds the last key";
  // A time before the start must give the first key's value and not extrapolate below it.
  EXPECT_NEAR(once->tracks[0].samplePosition(once->clipTime(-1)).y, 0, 1e-5f);

  // A clip written and read back is the same clip.
  auto back = AnimationClip::fromJson(c->toJson(), "Bend");
  EXPECT_NEAR(back->tracks[0].sampleRotation(1).eulerAngles().x, 20, 0.5f);

  // `says` is a fragment the error message must contain, so a text rejected for some other reason
  // still fails the test.
  struct Bad {
    const char* text;
    const char* says;
  } bad[] = {{R"({"length": 0})", "length"},
             {R"({"tracks": [{"path": "A", "times": [1, 0], "rotations": [[0,0,0],[0,0,0]]}]})", "go back"},
             {R"({"tracks": [{"path": "A", "times": [0, 1], "rotations": [[0,0,0]]}]})", "one entry per time"},
             {R"({"tracks": [{"path": "A", "times": [0]}]})", "neither"},
             {R"({"speed": 2})", "unknown key"}};
  for (auto& b : bad) {
    try {
      AnimationClip::fromJson(b.text, "Bad");
      // Reached only when parsing returned normally, which means the bad text was accepted.
      ADD_FAILURE() << b.text;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(b.says), std::string::npos) << e.what();
    }
  }
}

// Idle leaves for Ride above 1 and Ride returns below 0.5, so a Speed between the two keeps
// whichever state is active. Hop has no condition: its exitTime of 1 is counted in clip lengths,
// here one full 0.5 s pass.
const char* kController = R"({
  "parameters": [{"name": "Speed", "type": "Float"}, {"name": "Air", "type": "Bool"}, {"name": "Hop", "type": "Trigger"}],
  "layers": [{"name": "Base", "defaultState": "Idle", "states": [
    {"name": "Idle", "clip": "Idle", "transitions": [
      {"to": "Ride", "duration": 0.5, "conditions": [{"parameter": "Speed", "mode": "Greater", "threshold": 1}]},
      {"to": "Hop", "duration": 0, "conditions": [{"parameter": "Hop", "mode": "If"}]}]},
    {"name": "Ride", "blend": {"parameter": "Speed", "motions": [{"clip": "Slow", "threshold": 1}, {"clip": "Fast", "threshold": 11}]},
     "transitions": [{"to": "Idle", "duration": 0.5, "conditions": [{"parameter": "Speed", "mode": "Less", "threshold": 0.5}]}]},
    {"name": "Hop", "clip": "Hop", "transitions": [{"to": "Idle", "duration": 0, "exitTime": 1}]}]}]})";

// Members initialise in the order they are declared, so the world must stay ahead of the objects
// made from it, and each parent ahead of its child. The names under `root` spell the track path
// "Hips/Knee".
struct Skeleton : ::testing::Test {
  World w{WorldOptions{.consoleLog = false}};
  GameObject* root = w.createObject("Rider");
  GameObject* hips = w.createObject("Hips", root);
  GameObject* knee = w.createObject("Knee", hips);
  Animator* anim = root->addComponent<Animator>();
  Clips clips;
  void SetUp() override {
    // Each clip holds its own fixed angle, so a blended pitch shows the weights directly. The
    // table has to be filled before the controller is parsed, because parsing already looks the
    // clips up.
    clips.byName = {{"Idle", clipOf("Idle", 1, true, 10, 10)}, {"Slow", clipOf("Slow", 1, true, 30, 30)},
                    {"Fast", clipOf("Fast", 1, true, 70, 70)}, {"Hop", clipOf("Hop", 0.5f, false, -20, -20)}};
    anim->setController(AnimatorController::fromJson(kController, "Test", &Clips::load, &clips));
  }
  // The tests count time in these steps: at the default, five frames last 0.5 s, the length of the
  // controller's fades and of the Hop clip.
  void frames(int n, float dt = 0.1f) {
    for (int i = 0; i < n; ++i) w.frame(dt);
  }
  std::vector<std::string> clipNames() {
    std::vector<std::string> out;
    for (auto& c : anim->currentClips()) out.push_back(c.name());
    return out;
  }
};

TEST_F(Skeleton, ConditionsStartCrossFadesThatMixBothStatesAndEndInTheNext) {
  frames(1);
  EXPECT_NEAR(kneePitch(knee), 10, 0.1f);
  EXPECT_EQ(anim->currentStateName(), "Idle");
  anim->setFloat("Speed", 1);
  frames(3);
  EXPECT_EQ(anim->currentStateName(), "Idle") << "1 is not greater than 1";
  // The blend weight is (6 - 1) / (11 - 1) = 0.5, and 30 + 0.5 * 40 = 50.
  anim->setFloat("Speed", 6);  // halfway through the blend: 30 and 70 give 50
  frames(1);
  EXPECT_TRUE(anim->isInTransition());
  // The frame that starts the fade counts towards it, so three frames give 0.3 / 0.5 = 0.6 and a
  // pitch near 34.
  frames(2);  // 0.3 s into a 0.5 s fade from 10 to 50
  EXPECT_NEAR(kneePitch(knee), 10 + 40 * 0.6f, 1.0f);
  EXPECT_EQ(anim->currentStateName(), "Idle") << "the state being left is current until the fade ends";
  frames(3);
  EXPECT_FALSE(anim->isInTransition());
  EXPECT_EQ(anim->currentStateName(), "Ride");
  EXPECT_NEAR(kneePitch(knee), 50, 0.5f);
  EXPECT_EQ(clipNames(), (std::vector<std::string>{"Slow", "Fast"}));
  // 20 lies above the last threshold of 11, so Fast takes the full weight instead of being
  // extrapolated past 70.
  anim->setFloat("Speed", 20);
  frames(1);
  EXPECT_EQ(clipNames(), (std::vector<std::string>{"Fast"})) << "clips without weight are not current";
  EXPECT_NEAR(kneePitch(knee), 70, 0.5f);
}

TEST_F(Skeleton, TriggersAreUsedUpExitTimesWaitForTheEndAndStatesPlayByName) {
  frames(1);
  anim->setTrigger("Hop");
  // The transition has duration 0, so the state changes within this one frame, with no fade.
  frames(1);
  EXPECT_EQ(anim->currentStateName(), "Hop");
  EXPECT_FALSE(anim->getBool("Hop")) << "the transition used the trigger up";
  frames(4);
  EXPECT_EQ(anim->currentStateName(), "Hop") << "0.4 s of a 0.5 s clip";
  // Two frames carry the clip past 0.5 s, so the check does not hang on how repeated steps of 0.1
  // round.
  frames(2);
  EXPECT_EQ(anim->currentStateName(), "Idle");

  anim->play("Ride");
  // Speed must rise before the next frame. At its value of 0 the condition for going back to Idle,
  // below 0.5, would already hold.
  anim->setFloat("Speed", 20);
  frames(1);
  EXPECT_EQ(anim->currentStateName(), "Ride");
  EXPECT_NEAR(kneePitch(knee), 70, 0.5f);
  anim->play("NoSuchState");
  EXPECT_EQ(anim->currentStateName(), "Ride") << "an unknown state is refused";
  anim->setFloat("NoSuchParameter", 1);  // logged, ignored
  anim->speed = 0;
  // The animator's `speed` is separate from this parameter. One 0.1 s frame put the 1 s clips at
  // 0.1, and five more must not move that, even though Speed 0 now meets Ride's condition for
  // leaving.
  anim->setFloat("Speed", 0);
  frames(5);
  EXPECT_NEAR(anim->normalizedTime(), 0.1f, 1e-4f) << "speed 0 stops the clock";
}

TEST(Controller, BadControllersNameTheirFault) {
  Clips clips;
  clips.byName = {{"A", clipOf("A", 1, true, 0, 0)}};
  // Clip "A" exists and each text has a single fault, so the expected fragment pins down which
  // check fired. The last one gives its parameter no type and still gets as far as the threshold
  // check.
  struct Bad {
    const char* text;
    const char* says;
  } bad[] = {
      {R"({"layers": []})", "at least one layer"},
      {R"({"layers": [{"name": "L", "states": [{"name": "S", "clip": "Nope"}]}]})", "no clip 'Nope'"},
      {R"({"layers": [{"name": "L", "states": [{"name": "S", "clip": "A", "transitions": [{"to": "T", "exitTime": 1}]}]}]})",
       "no state 'T'"},
      {R"({"layers": [{"name": "L", "states": [{"name": "S", "clip": "A", "transitions": [{"to": "S"}]}]}]})",
       "needs an exitTime"},
      {R"({"parameters": [{"name": "B", "type": "Bool"}], "layers": [{"name": "L", "states": [{"name": "S", "clip": "A",
         "transitions": [{"to": "S", "conditions": [{"parameter": "B", "mode": "Greater"}]}]}]}]})",
       "does not suit"},
      {R"({"parameters": [{"name": "F"}], "layers": [{"name": "L", "states": [{"name": "S", "blend": {"parameter": "F",
         "motions": [{"clip": "A", "threshold": 1}, {"clip": "A", "threshold": 1}]}}]}]})",
       "must rise"},
  };
  for (auto& b : bad) {
    try {
      AnimatorController::fromJson(b.text, "Bad", &Clips::load, &clips);
      ADD_FAILURE() << b.text;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(b.says), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace moto
