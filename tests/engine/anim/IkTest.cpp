// The two-bone solver and the rig's constraints on a small arm made of plain objects.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/anim/MultiAimConstraint.h"
#include "engine/anim/MultiParentConstraint.h"
#include "engine/anim/Rig.h"
#include "engine/anim/RigBuilder.h"
#include "engine/anim/TwoBoneIK.h"
#include "engine/anim/TwoBoneIKConstraint.h"
#include "engine/scene/World.h"

namespace moto {
namespace {

// False if a component is NaN or infinite, the usual trace of a division by zero or an overflow in
// the solver.
bool finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A straight arm along +x: shoulder at 0, elbow at 0.3, hand at 0.55; the
// hint sits behind (-z), so the elbow bends backwards.
struct Arm : ::testing::Test {
  World w{WorldOptions{.consoleLog = false}};
  GameObject* root = w.createObject("Shoulder");
  GameObject* mid = w.createObject("Elbow", root);
  GameObject* tip = w.createObject("Hand", mid);
  GameObject* target = w.createObject("Target");
  GameObject* hint = w.createObject("Hint");
  void SetUp() override {
    // These local offsets are the bone lengths the tests check, 0.3 and 0.25. Together they set
    // the full reach of 0.55.
    mid->transform().setLocalPosition({0.3f, 0, 0});
    tip->transform().setLocalPosition({0.25f, 0, 0});
    hint->transform().setPosition({0.3f, 0, -1});
  }
  // The hint is read at the time of the call, so a test must move it before solving. The target
  // rotation is deliberately not identity, but its weight of 0 keeps it out of the result.
  TwoBoneIKInput in(const Vector3& t, bool withHint = true) {
    TwoBoneIKInput i;
    i.targetPosition = t;
    i.targetRotation = Quaternion::euler(0, 30, 0);
    i.rotationWeight = 0;
    i.hasHint = withHint;
    i.hintPosition = hint->transform().position();
    return i;
  }
  // The solver starts from the pose it finds, so without this each solve would depend on the one
  // before. Clearing rotations is enough to make the arm straight again, as the local positions
  // stay as set up.
  void reset() {
    root->transform().setLocalRotation({});
    mid->transform().setLocalRotation({});
    tip->transform().setLocalRotation({});
  }
  void solve(const Vector3& t, bool withHint = true) {
    solveTwoBoneIK(root->transform(), mid->transform(), tip->transform(), in(t, withHint));
  }
  Vector3 elbow() { return mid->transform().position(); }
  Vector3 hand() { return tip->transform().position(); }
};

TEST_F(Arm, AReachableTargetIsReachedWithTheBoneLengthsKeptAndTheElbowTowardsTheHint) {
  // The distances, about 0.28 to 0.44, lie between 0.05 (the difference of the bones) and 0.55
  // (their sum), so a triangle with both bone lengths exists for each target.
  const Vector3 targets[] = {{0.4f, 0.1f, 0.05f}, {0.1f, -0.3f, 0.2f}, {0, 0.2f, -0.2f}, {0.3f, 0.3f, 0.1f}};
  for (const Vector3& t : targets) {
    reset();
    solve(t);
    SCOPED_TRACE(::testing::Message() << "target " << t.x << "," << t.y << "," << t.z);
    EXPECT_LT(Vector3::distance(hand(), t), 1e-3f);
    EXPECT_NEAR(Vector3::distance(root->transform().position(), elbow()), 0.3f, 1e-4f);
    EXPECT_NEAR(Vector3::distance(elbow(), hand()), 0.25f, 1e-4f);
    // Half of t.z is the depth of the midpoint between shoulder and target. The elbow has to lie
    // on the hint's side of it, give or take 1 cm.
    EXPECT_LT(elbow().z, t.z * 0.5f + 0.01f) << "the elbow bends towards the hint";
  }
}

TEST_F(Arm, AnUnreachableTargetStretchesTheArmTowardsItAndADegenerateOneChangesNothingBad) {
  solve({2, 0, 2});
  Vector3 dir = Vector3{2, 0, 2}.normalized();
  EXPECT_GT(Vector3::dot(hand().normalized(), dir), 0.999f) << "pointing at the target";
  // The target is about 2.83 away. The hand may stop slightly short of the full 0.55 but must
  // never pass it, as that would mean a stretched bone.
  EXPECT_GT(hand().magnitude(), 0.54f);
  EXPECT_LE(hand().magnitude(), 0.5501f);

  // At the shoulder itself, at infinity, and with a hint on the arm's own line.
  for (Vector3 t : {Vector3{0, 0, 0}, Vector3{1e30f, 0, 0}, Vector3{0.2f, 0, 0}}) {
    reset();
    // The hint now lies along the straight arm and gives no direction to bend in. The 1e30 target
    // adds another trap: its square does not fit in a float.
    hint->transform().setPosition({1, 0, 0});
    solve(t);
    EXPECT_TRUE(finite(elbow()) && finite(hand()));
    EXPECT_NEAR(Vector3::distance(elbow(), hand()), 0.25f, 1e-3f);
  }
  reset();
  // With a NaN target there is no right pose to compare with, so only a finite hand is asked for.
  solve({std::nanf(""), 0, 0});
  EXPECT_TRUE(finite(hand()));
}

TEST_F(Arm, NearFullReachTheElbowMovesSmoothlyAndNeverFlips) {
  // Sweep the target out through full reach and back, solving from the
  // straight rest pose each frame as the rig does.
  Vector3 last;
  bool first = true;
  float worst = 0;
  for (int i = 0; i <= 400; ++i) {
    // The distance goes from 0.45 to 0.65 and back, crossing the full reach of 0.55 twice. Since
    // (0.8, 0.6) has length 1, `d` is exactly the target's distance.
    float d = 0.45f + 0.2f * std::sin(static_cast<float>(i) / 400.0f * 3.14159f);
    reset();
    solve({d * 0.8f, d * 0.6f, 0});
    Vector3 e = elbow();
    EXPECT_LE(e.z, 1e-4f) << "the elbow stays on the hint's side at " << d;
    // The first step has no earlier elbow to compare with.
    if (!first) worst = std::max(worst, Vector3::distance(e, last));
    last = e;
    first = false;
  }
  // The limit is well above the target's own step because, near a straight arm, the elbow's
  // sideways offset changes much faster than the distance does.
  EXPECT_LT(worst, 0.01f) << "no jump of the elbow between two steps of 1.5 mm";
  // Well inside the reach the distance passes through unchanged. Beyond it the result is held
  // below or at the limit, which lets the arm straighten gradually.
  EXPECT_NEAR(softReach(0.5f, 0.55f), 0.5f, 1e-6f);
  EXPECT_LT(softReach(0.56f, 0.55f), 0.55f);
  EXPECT_LE(softReach(10, 0.55f), 0.55f);
}

TEST_F(Arm, TheConstraintBlendsByItsAndTheRigsWeightsAndTheRigPutsTheBonesBackEachFrame) {
  auto* rigObj = w.createObject("Rig");
  auto* rig = rigObj->addComponent<Rig>();
  // Nothing hands the constraint to the rig directly: it sits on a child of the rig's object, and
  // only the rig is added to the builder's layers.
  auto* ik = w.createObject("ArmIK", rigObj)->addComponent<TwoBoneIKConstraint>();
  ik->root = root;
  ik->mid = mid;
  ik->tip = tip;
  ik->target = target;
  ik->hint = hint;
  ik->targetRotationWeight = 0;
  auto* builder = w.createObject("Builder")->addComponent<RigBuilder>();
  builder->layers.push_back({rig, true});
  target->transform().setPosition({0.3f, 0.3f, 0});
  w.frame(0.02f);
  EXPECT_LT(Vector3::distance(hand(), {0.3f, 0.3f, 0}), 1e-3f);

  ik->setWeight(7);
  EXPECT_EQ(ik->weight(), 1) << "weights clamp on every write";
  rig->setWeight(-1);
  EXPECT_EQ(rig->weight(), 0);
  w.frame(0.02f);
  // The target has not moved, so the hand can only be at 0.55 if the previous frame's solved pose
  // was undone.
  EXPECT_LT(Vector3::distance(hand(), {0.55f, 0, 0}), 1e-4f) << "weight 0: back to the start pose";

  rig->setWeight(1);
  ik->setWeight(0.5f);
  w.frame(0.02f);
  Vector3 half = hand();
  // If the half-blended pose were the next frame's starting point, this frame would cover half of
  // the remaining way again and the hand would drift to the target.
  w.frame(0.02f);
  EXPECT_LT(Vector3::distance(hand(), half), 1e-5f) << "a part weight does not creep from frame to frame";
  EXPECT_GT(Vector3::distance(half, {0.55f, 0, 0}), 0.05f);
  EXPECT_GT(Vector3::distance(half, {0.3f, 0.3f, 0}), 0.05f);
}

TEST(Constraints, MultiParentKeepsTheStartOffsetAndMultiAimTurnsWithinItsLimit) {
  World w{WorldOptions{.consoleLog = false}};
  auto* rigObj = w.createObject("Rig");
  auto* rig = rigObj->addComponent<Rig>();
  GameObject* hips = w.createObject("Hips");
  GameObject* seat = w.createObject("Seat");
  hips->transform().setPosition({0, 1, 0});
  seat->transform().setPosition({0, 0.9f, 0});
  auto* mp = w.createObject("HipIK", rigObj)->addComponent<MultiParentConstraint>();
  mp->constrainedObject = hips;
  mp->sources.push_back({seat, 1});
  GameObject* head = w.createObject("Head");
  GameObject* look = w.createObject("Look");
  look->transform().setPosition({10, 0, 10});  // 45 degrees to the right
  auto* aim = w.createObject("HeadIK", rigObj)->addComponent<MultiAimConstraint>();
  aim->constrainedObject = head;
  aim->sources.push_back({look, 1});
  // The target is 45 degrees off, so the limit of 30 is what must stop the head.
  aim->limits = {0, 30};
  auto* b = w.createObject("Builder")->addComponent<RigBuilder>();
  b->layers.push_back({rig, true});
  // This frame must run before the seat moves: it lets the constraint take the starting offset,
  // hips 0.1 above the seat.
  w.frame(0.02f);

  // The offset points along the turning axis, so the 90 degree yaw leaves it alone: (2, 0.9, 0)
  // plus 0.1 up is (2, 1, 0).
  seat->transform().setPositionAndRotation({2, 0.9f, 0}, Quaternion::euler(0, 90, 0));
  w.frame(0.02f);
  EXPECT_LT(Vector3::distance(hips->transform().position(), {2, 1, 0}), 1e-4f);
  EXPECT_LT(Quaternion::angle(hips->transform().rotation(), Quaternion::euler(0, 90, 0)), 0.01f);

  Vector3 f = head->transform().forward();
  EXPECT_NEAR(Vector3::angle(f, Vector3::forward()), 30, 0.1f) << "held at the limit";
  // The angle above has no sign, so this tells a turn to the right from one to the left.
  EXPECT_GT(f.x, 0) << "towards the target";
  aim->limits = {0, 90};
  w.frame(0.02f);
  EXPECT_NEAR(Vector3::angle(head->transform().forward(), Vector3{1, 0, 1}), 0, 0.1f);
}

}  // namespace
}  // namespace moto
