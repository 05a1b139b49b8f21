// The walking capsule: standing, sliding along walls, steps and slopes, and the
// contacts it reports.
#include "engine/physics/CharacterController.h"
#include "engine/physics/Collision.h"
#include "tests/engine/physics/PhysicsTestSupport.h"

namespace moto::test {
namespace {

// Adds a capsule factory and a walking loop to the shared physics scene. Controllers move just
// when move is called, so tests call it before each physics step.
class CharacterControllerTest : public PhysicsScene {
 protected:
  CharacterController* walker(const Vector3& feet, const std::string& name = "Walker") {
    GameObject* g = w.createObject(name);
    g->transform().setPosition(feet);
    auto* cc = g->addComponent<CharacterController>();
    cc->setCenter({0, 1, 0});  // feet at the object's origin
    cc->setRadius(0.4f);
    // Goes with the centre above: 1 minus half of 2 puts the bottom at 0, so the object's y is the
    // height of the feet. Change both together.
    cc->setHeight(2);
    return cc;
  }
  // Moves every step with gravity, as a walking game character does.
  void walk(CharacterController* cc, const Vector3& velocity, int n) {
    for (int i = 0; i < n; ++i) {
      // move takes a displacement, hence the factor of one 0.02 s step. The steady 5 m/s downwards
      // presses the capsule 0.1 m towards the ground each step, which keeps it in contact.
      cc->move((velocity + Vector3{0, -5, 0}) * 0.02f);
      steps(1);
    }
  }
};

TEST_F(CharacterControllerTest, StandsOnTheGroundAndIsGrounded) {
  ground();
  CharacterController* cc = walker({0, 1, 0});
  EXPECT_FALSE(cc->isGrounded());
  // 30 steps allow 3 m of descent, enough for the 1 m drop.
  walk(cc, {}, 30);
  EXPECT_TRUE(cc->isGrounded());
  EXPECT_TRUE(cc->collisionFlags() & CollisionBelow);
  EXPECT_NEAR(cc->transform().position().y, cc->skinWidth(), 0.03f);
  // Walking on flat ground keeps it there.
  walk(cc, {3, 0, 0}, 50);
  EXPECT_NEAR(cc->transform().position().x, 3, 0.05f);
  EXPECT_NEAR(cc->transform().position().y, cc->skinWidth(), 0.03f);
  EXPECT_NEAR(cc->velocity().x, 3, 0.1f);
}

TEST_F(CharacterControllerTest, SlidesAlongAWallInsteadOfStopping) {
  ground();
  staticBox({0, 1, 3}, {20, 2, 1}, "Wall");  // its face at z = 2.5
  CharacterController* cc = walker({0, 0.1f, 0});
  walk(cc, {}, 5);
  walk(cc, {2, 0, 2}, 100);  // diagonally into the wall
  Vector3 p = cc->transform().position();
  EXPECT_LT(p.z, 2.5f - 0.4f + 0.01f);  // never inside it
  EXPECT_GT(p.z, 1.9f);                 // pressed against it
  // 100 steps at 2 m/s would cover 4 m along x with nothing in the way, so the wall may take
  // little of the sideways motion.
  EXPECT_GT(p.x, 3.5f);                 // and sliding along it
  EXPECT_TRUE(cc->collisionFlags() & CollisionSides);
}

TEST_F(CharacterControllerTest, ClimbsStepsBelowStepOffsetButNotHigherOnes) {
  ground();
  staticBox({0, 0.1f, 3}, {2, 0.2f, 2}, "Kerb");       // 0.2 m high
  staticBox({5, 0.5f, 3}, {2, 1.0f, 2}, "Block");      // 1 m high
  CharacterController* low = walker({0, 0.1f, 0}, "Low");
  CharacterController* high = walker({5, 0.1f, 0}, "High");
  // 4 m of forward travel for both, while the front faces of kerb and block stand at z = 2.
  for (int i = 0; i < 100; ++i) {
    low->move(Vector3{0, -5, 2} * 0.02f);
    high->move(Vector3{0, -5, 2} * 0.02f);
    steps(1);
  }
  EXPECT_GT(low->transform().position().z, 3);
  EXPECT_NEAR(low->transform().position().y, 0.2f + low->skinWidth(), 0.05f);
  EXPECT_LT(high->transform().position().z, 2.0f - 0.4f + 0.01f);
  EXPECT_LT(high->transform().position().y, 0.2f);
}

TEST_F(CharacterControllerTest, DoesNotWalkUpSlopesSteeperThanItsLimit) {
  ground();
  GameObject* steep = staticBox({0, 0, 6}, {6, 0.2f, 10}, "Steep");
  // The slab turns about its centre at ground level, so its near half sinks into the ground and
  // the ramp emerges close to z = 6.
  steep->transform().setRotation(Quaternion::angleAxis(-60, {1, 0, 0}));  // rising towards +z
  GameObject* gentle = staticBox({8, 0, 6}, {6, 0.2f, 10}, "Gentle");
  gentle->transform().setRotation(Quaternion::angleAxis(-20, {1, 0, 0}));
  CharacterController* a = walker({0, 0.1f, 0}, "A");
  CharacterController* b = walker({8, 0.1f, 0}, "B");
  // 9 m of forward travel. The controllers keep their default slope limit, which has to lie
  // between 20 and 60 degrees for this test to hold.
  for (int i = 0; i < 150; ++i) {
    a->move(Vector3{0, -5, 3} * 0.02f);
    b->move(Vector3{0, -5, 3} * 0.02f);
    steps(1);
  }
  EXPECT_LT(a->transform().position().y, 0.6f);
  EXPECT_GT(b->transform().position().y, 1.0f);  // up to z = 9: 3 m of 20 degree slope
  EXPECT_TRUE(b->isGrounded());
}

struct Touches : Component {
  int stays = 0;
  std::string other;
  void onCollisionStay(const Collision& c) override {
    ++stays;
    // Keeps just the latest contact, so a controller that also touches the ground may end up with
    // either name.
    other = c.gameObject->name();
  }
};

TEST_F(CharacterControllerTest, TwoControllersPushingIntoEachOtherReportContact) {
  ground();
  CharacterController* a = walker({0, 0.1f, 0}, "A");
  CharacterController* b = walker({1.0f, 0.1f, 0}, "B");
  auto* ta = a->gameObject().addComponent<Touches>();
  auto* tb = b->gameObject().addComponent<Touches>();
  // The gap closes by 0.04 m a step, from 1.0 m to the 0.8 m of two radii in about 5 steps. The
  // remaining 15 or so push, which leaves room for more than 5 contact reports.
  for (int i = 0; i < 20; ++i) {
    a->move(Vector3{1, -5, 0} * 0.02f);
    b->move(Vector3{-1, -5, 0} * 0.02f);
    steps(1);
  }
  EXPECT_GE(Vector3::distance(a->transform().position(), b->transform().position()), 0.8f - 0.02f);
  EXPECT_GT(ta->stays, 5);
  EXPECT_GT(tb->stays, 5);
  EXPECT_TRUE(ta->other == "B" || ta->other == "Ground");
  // Ray casts see controllers.
  RaycastHit hit;
  // The ray runs along +x at mid-height and A stands on the left, so it is met first.
  ASSERT_TRUE(physics.raycast({-5, 1, 0}, Vector3::right(), hit));
  EXPECT_EQ(hit.gameObject()->name(), "A");
}

TEST_F(CharacterControllerTest, BodiesBumpIntoAController) {
  ground();
  CharacterController* cc = walker({0, 0.1f, 0});
  walk(cc, {}, 5);
  Rigidbody* rb = ball({-3, 1, 0}, 0.3f, 1);
  rb->setVelocity({5, 0, 0});
  steps(40);
  // Contact comes at x = -0.7, the sum of the radii 0.4 and 0.3. Unhindered, 40 steps at 5 m/s
  // would carry the ball 4 m, well past the controller.
  EXPECT_LT(rb->transform().position().x, -0.6f);  // stopped or bounced back
}

}  // namespace
}  // namespace moto::test
