// Ray casts, sweeps and overlaps, with layer masks, triggers, compounds and the
// collision filter.
#include <algorithm>

#include "engine/physics/CapsuleCollider.h"
#include "engine/physics/MeshCollider.h"
#include "tests/engine/physics/PhysicsTestSupport.h"

namespace moto::test {
namespace {

using QueryTest = PhysicsScene;

// The expected numbers follow from the scene: the box centre is at height 3 and its top face half
// a unit higher, so a ray starting at 10 travels 10 - 3.5 = 6.5.
TEST_F(QueryTest, RayHitsTheNearestColliderWithPointNormalAndBody) {
  ground();
  Rigidbody* rb = box({0, 3, 0});
  RaycastHit hit;
  ASSERT_TRUE(physics.raycast({0, 10, 0}, {0, -1, 0}, hit));
  EXPECT_EQ(hit.rigidbody, rb);
  EXPECT_EQ(hit.gameObject(), &rb->gameObject());
  EXPECT_NEAR(hit.distance, 6.5f, 1e-3f);
  expectNear(hit.point, {0, 3.5f, 0}, 1e-3f);
  expectNear(hit.normal, {0, 1, 0}, 1e-3f);
  // Beyond the box, the plane; a short ray reaches neither.
  ASSERT_TRUE(physics.raycast({3, 10, 0}, {0, -2, 0}, hit));  // direction need not be unit length
  // Ground has no Rigidbody, so a hit on it leaves this field null. Code that reads hits must go
  // through the collider in that case.
  EXPECT_EQ(hit.rigidbody, nullptr);
  EXPECT_EQ(hit.collider->gameObject().name(), "Ground");
  // From height 10 the plane is 10 away, so a limit of 9.5 ends the ray half a unit above it.
  EXPECT_FALSE(physics.raycast({3, 10, 0}, {0, -1, 0}, hit, 9.5f));
  // A zero direction can't be normalised; it counts as a miss.
  EXPECT_FALSE(physics.raycast({3, 10, 0}, {0, 0, 0}, hit));
}

TEST_F(QueryTest, DefaultRaysSkipTheIgnoreRaycastLayerAndTriggers) {
  ground();
  Rigidbody* self = box({0, 1, 0}, {1, 1, 1}, 1, "Self");
  self->gameObject().setLayer(kIgnoreRaycastLayer);
  GameObject* zone = staticBox({0, 3, 0}, {2, 1, 2}, "Zone");
  // The trigger spans heights 2.5 to 3.5, right above Self, so each cast from height 5 shows by
  // its first hit which filters were in force.
  zone->getComponent<BoxCollider>()->setIsTrigger(true);

  RaycastHit hit;
  ASSERT_TRUE(physics.raycast({0, 5, 0}, Vector3::down(), hit));
  EXPECT_EQ(hit.collider->gameObject().name(), "Ground");
  // Asked for, both are there.
  ASSERT_TRUE(physics.raycast({0, 5, 0}, Vector3::down(), hit, kInfinity, kAllLayers, QueryTriggers::Collide));
  EXPECT_EQ(hit.collider->gameObject().name(), "Zone");
  // Starting at 2.4, just under the trigger's lower face at 2.5, leaves the layer mask as the one
  // thing that decides whether Self is hit.
  ASSERT_TRUE(physics.raycast({0, 2.4f, 0}, Vector3::down(), hit, kInfinity, kAllLayers));
  EXPECT_EQ(hit.collider->gameObject().name(), "Self");
  // A mask of one layer only.
  EXPECT_FALSE(physics.raycast({0, 5, 0}, Vector3::down(), hit, kInfinity, layerBit(5)));
  // This changes the default for calls that name no trigger mode: the ray that reached Ground at
  // the start of the test now stops at Zone.
  physics.setQueriesHitTriggers(true);
  ASSERT_TRUE(physics.raycast({0, 5, 0}, Vector3::down(), hit));
  EXPECT_EQ(hit.collider->gameObject().name(), "Zone");
}

TEST_F(QueryTest, RaysJudgeEachColliderOfACompoundBodyByItsOwnLayer) {
  // A frame body with a rider below it on the ignore-raycast layer: rays from
  // above pass the rider but stop at the frame's other collider.
  ground();
  Rigidbody* frame = box({0, 1, 0}, {1, 0.2f, 2}, 150, "Frame");
  GameObject* rider = w.createObject("Rider", &frame->gameObject());
  // The child sits above the frame, so a ray from above meets it first unless its layer is left
  // out.
  rider->transform().setLocalPosition({0, 1, 0});
  rider->setLayer(kIgnoreRaycastLayer);
  rider->addComponent<CapsuleCollider>();
  RaycastHit hit;
  ASSERT_TRUE(physics.raycast({0, 5, 0}, Vector3::down(), hit));
  // Filtering by the layer of the body's object would let the rider through as part of Frame; the
  // hit has to be the frame's own box, whose top is at 1 + 0.1 = 1.1.
  EXPECT_EQ(hit.collider, frame->getComponent<BoxCollider>());
  EXPECT_EQ(hit.rigidbody, frame);
  EXPECT_NEAR(hit.point.y, 1.1f, 1e-3f);
  ASSERT_TRUE(physics.raycast({0, 5, 0}, Vector3::down(), hit, kInfinity, kAllLayers));
  EXPECT_EQ(hit.collider->gameObject().name(), "Rider");
  // The rider has no Rigidbody of its own, so its collider reports the body of its parent.
  EXPECT_EQ(hit.rigidbody, frame);
}

TEST_F(QueryTest, RaycastAllListsEachColliderOnceNearestFirst) {
  ground();
  box({0, 1, 0}, {1, 1, 1}, 1, "Low");
  box({0, 4, 0}, {1, 1, 1}, 1, "High");
  auto hits = physics.raycastAll({0, 10, 0}, Vector3::down());
  // The colliders were made in the order Ground, Low, High, the reverse of what is expected here,
  // so creation order can't pass for sorting by distance.
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0].gameObject()->name(), "High");
  EXPECT_EQ(hits[1].gameObject()->name(), "Low");
  EXPECT_EQ(hits[2].gameObject()->name(), "Ground");
  EXPECT_TRUE(std::is_sorted(hits.begin(), hits.end(), [](auto& a, auto& b) { return a.distance < b.distance; }));
}

TEST_F(QueryTest, QueriesSeeCollidersMadeAndMovedSinceTheLastStep) {
  GameObject* wall = staticBox({0, 0, 5}, {4, 4, 1});
  RaycastHit hit;
  ASSERT_TRUE(physics.raycast({0, 0, 0}, Vector3::forward(), hit));
  EXPECT_NEAR(hit.distance, 4.5f, 1e-3f);
  wall->transform().setPosition({0, 0, 8});
  // Brings the moved transform into the physics scene without a step. The near face goes from 5 -
  // 0.5 = 4.5 to 8 - 0.5 = 7.5.
  physics.syncTransforms();
  ASSERT_TRUE(physics.raycast({0, 0, 0}, Vector3::forward(), hit));
  EXPECT_NEAR(hit.distance, 7.5f, 1e-3f);
  // Disabling the collider needs no sync before the next query.
  wall->getComponent<BoxCollider>()->setEnabled(false);
  EXPECT_FALSE(physics.raycast({0, 0, 0}, Vector3::forward(), hit));
}

TEST_F(QueryTest, SphereCastAndOverlapFindTouchingColliders) {
  ground();
  staticBox({0, 1, 5}, {2, 2, 1}, "Wall");
  RaycastHit hit;
  ASSERT_TRUE(physics.sphereCast({0, 1, 0}, 0.5f, Vector3::forward(), hit));
  EXPECT_EQ(hit.gameObject()->name(), "Wall");
  // The distance is how far the sphere's centre travels: the wall's face is at 4.5 and the radius
  // is 0.5, which leaves 4.0.
  EXPECT_NEAR(hit.distance, 4.0f, 0.05f);
  // The sphere reaches z = 4.7, past the face at 4.5, while the ground, 1 below its centre, stays
  // out of reach of the 0.5 radius.
  auto near = physics.overlapSphere({0, 1, 4.2f}, 0.5f);
  ASSERT_EQ(near.size(), 1u);
  EXPECT_EQ(near[0]->gameObject().name(), "Wall");
  EXPECT_EQ(physics.overlapSphere({0, 1, 2}, 0.5f).size(), 0u);
}

TEST_F(QueryTest, StaticTriangleMeshIsGroundForRaysAndBodies) {
  GameObject* g = w.createObject("Ramp");
  auto mesh = std::make_shared<TriangleMesh>();
  mesh->vertices = {{-10, 0, -10}, {10, 0, -10}, {10, 0, 10}, {-10, 0, 10}};
  // Both triangles are wound so that their normals point up. They share the diagonal from vertex 0
  // to vertex 2, where x equals z, so the ray at (1, 1) and the ball at (0, 0) come down right on
  // the seam.
  mesh->indices = {0, 2, 1, 0, 3, 2};
  g->addComponent<MeshCollider>()->setMesh(mesh);
  RaycastHit hit;
  ASSERT_TRUE(physics.raycast({1, 5, 1}, Vector3::down(), hit));
  EXPECT_NEAR(hit.distance, 5, 1e-3f);
  Rigidbody* rb = ball({0, 2, 0});
  steps(100);
  // At rest the ball's centre is one radius, 0.5, above the mesh at height 0.
  EXPECT_NEAR(rb->transform().position().y, 0.5f, 0.05f);
}

TEST_F(QueryTest, ColliderRaycastTestsThatColliderAlone) {
  staticBox({0, 0, 5}, {1, 1, 1}, "Near");
  GameObject* far = staticBox({0, 0, 9}, {1, 1, 1}, "Far");
  RaycastHit hit;
  // Near stands between the origin and Far, and a scene-wide ray would stop there. Far's front
  // face is at 9 - 0.5 = 8.5, so the limit of 8 below falls short.
  ASSERT_TRUE(far->getComponent<BoxCollider>()->raycast({0, 0, 0}, Vector3::forward(), hit, 100));
  EXPECT_NEAR(hit.distance, 8.5f, 1e-3f);
  EXPECT_FALSE(far->getComponent<BoxCollider>()->raycast({0, 0, 0}, Vector3::forward(), hit, 8));
}

}  // namespace
}  // namespace moto::test
