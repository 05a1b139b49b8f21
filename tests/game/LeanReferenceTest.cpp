// The lean reference body: it waits for the local player's bike, connects
// itself to the bike's lean joint once, then carries the bike's pitch, heading
// and target lean.
#include <gtest/gtest.h>

#include "PoseFixture.h"
#include "game/motorcycle/asconfigurcoes.h"
#include "net/NetworkObject.h"

using namespace moto;
using namespace moto::game;
using ridetest::Ride;

namespace {
struct LeanReference : ::testing::Test {
  Ride r{"Empty"};
  GameObject* ref = nullptr;
  Rigidbody* body = nullptr;
  LeanReference() {
    ref = r.w().createObject("LeanReference");
    ref->transform().setPosition({5, 5, 5});
    body = ref->addComponent<Rigidbody>();
    // The body is kinematic and the Empty scene has no bike, so it stays at (5, 5, 5) unless the
    // component moves it; that is what makes the position proof of waiting.
    body->setIsKinematic(true);
    ref->addComponent<asconfigurcoes>();
  }
};
}  // namespace

TEST_F(LeanReference, WaitsForTheLocalBikeAndConnectsOnTheFrameItAppears) {
  GameObject* other = r.w().instantiate("Bike0", {-3, 0.33f, 0});
  other->getComponent<net::NetworkObject>()->setOwnerClientId(9);
  r.run(0.2f);
  EXPECT_EQ(ref->transform().position(), (Vector3{5, 5, 5})) << "another player's bike is not followed";
  EXPECT_EQ(other->getComponent<ConfigurableJoint>()->connectedBody(), nullptr);

  GameObject* mine = r.w().instantiate("Bike0", {2, 0.33f, 7}, Quaternion::euler(0, 40, 0));
  // A single frame is played, so finding the bike, connecting to its joint and taking over its
  // pose must all happen within it.
  r.w().frame(r.dt);
  EXPECT_EQ(mine->getComponent<ConfigurableJoint>()->connectedBody(), body);
  EXPECT_NEAR(Vector3::distance(ref->transform().position(), mine->transform().position()), 0, 1e-5f);
  EXPECT_NEAR(ref->transform().eulerAngles().y, 40, 0.01f);
  EXPECT_TRUE(r.w().log().errors().empty()) << r.w().log().errors().front();
}

TEST_F(LeanReference, WithNoLeanAndGroundConformityOffItsRollIsTheLastStoredGroundAngle) {
  r.w().instantiate("Bike0", {0, 0.33f, 0});
  r.run(r.dt);
  fisicaandamoto& bike = *r.bike();
  posetest::holdStill(bike);
  bike.groundConformity = false;
  bike.groundZ = 12;  // stored while ground conformity was on
  r.run(0.1f);
  // With a lean in play, the roll checked below would no longer be the stored ground angle alone.
  ASSERT_EQ(bike.turnLeanAmount, 0.0f);
  const Vector3 e = ref->transform().eulerAngles(), b = bike.transform().eulerAngles();
  EXPECT_NEAR(e.z, 12, 1e-3f);
  // deltaAngle compares around the circle: 359.9995 and 0 degrees are nearly the same pitch,
  // though a plain subtraction would give almost 360.
  EXPECT_NEAR(deltaAngle(e.x, b.x), 0, 1e-3f);
  EXPECT_NEAR(deltaAngle(e.y, b.y), 0, 1e-3f);
}
