// Contact and trigger hooks, the collision filter and materials, as a game
// notices them.
#include <string>
#include <vector>

#include "engine/physics/Collision.h"
#include "engine/physics/PhysicsMaterial.h"
#include "tests/engine/physics/PhysicsTestSupport.h"

namespace moto::test {
namespace {

// Writes down every hook it hears, with the other object's name.
struct Recorder : Component {
  std::vector<std::string>* log = nullptr;
  std::string self;
  Collision last;
  void note(const char* what, GameObject& other) { log->push_back(self + " " + what + " " + other.name()); }
  void onCollisionEnter(const Collision& c) override {
    last = c;
    note("enter", *c.gameObject);
  }
  void onCollisionStay(const Collision& c) override {
    last = c;
    note("stay", *c.gameObject);
  }
  void onCollisionExit(const Collision& c) override { note("exit", *c.gameObject); }
  void onTriggerEnter(Collider& c) override { note("trigger-enter", c.gameObject()); }
  void onTriggerStay(Collider& c) override { note("trigger-stay", c.gameObject()); }
  void onTriggerExit(Collider& c) override { note("trigger-exit", c.gameObject()); }
};

class EventTest : public PhysicsScene {
 protected:
  std::vector<std::string> log;
  Recorder* listen(GameObject* g) {
    auto* r = g->addComponent<Recorder>();
    r->log = &log;
    r->self = g->name();
    return r;
  }
  int count(const std::string& line) const { return static_cast<int>(std::count(log.begin(), log.end(), line)); }
  // Index of the first line, or -1.
  int first(const std::string& line) const {
    auto it = std::find(log.begin(), log.end(), line);
    return it == log.end() ? -1 : static_cast<int>(it - log.begin());
  }
};

TEST_F(EventTest, BounceGivesEnterThenStayThenExitToBothSides) {
  GameObject* g = ground();
  listen(g);
  Rigidbody* rb = ball({0, 1, 0});
  Recorder* rec = listen(&rb->gameObject());
  auto mat = std::make_shared<PhysicsMaterial>(0.5f, 0.5f, 1.0f);
  mat->bounceCombine = PhysicsMaterialCombine::Maximum;
  rb->getComponent<SphereCollider>()->setSharedMaterial(mat);
  float highest = 0;
  bool left = false;
  for (int i = 0; i < 40; ++i) {
    steps(1);
    left = left || first("Ball exit Ground") >= 0;
    if (left) highest = std::max(highest, rb->transform().position().y);
  }
  EXPECT_GT(highest, 0.85f);  // nearly back to where it fell from
  int enter = first("Ball enter Ground");
  ASSERT_GE(enter, 0);
  EXPECT_EQ(count("Ground enter Ball"), count("Ball enter Ground"));
  EXPECT_GE(first("Ball exit Ground"), enter);  // it bounced off again
  EXPECT_GT(rec->last.relativeVelocity.magnitude(), 2);
  // Enter, stay and exit never come out of order for a pair.
  bool touching = false;
  for (auto& line : log) {
    if (line.rfind("Ball ", 0) != 0) continue;
    if (line == "Ball enter Ground") {
      EXPECT_FALSE(touching);
      touching = true;
    } else if (line == "Ball stay Ground") {
      EXPECT_TRUE(touching);
    } else if (line == "Ball exit Ground") {
      EXPECT_TRUE(touching);
      touching = false;
    }
  }
}

TEST_F(EventTest, RestingContactStaysEveryStepWithContactPoints) {
  ground();
  Rigidbody* rb = box({0, 0.5f, 0});
  Recorder* rec = listen(&rb->gameObject());
  steps(10);
  EXPECT_EQ(count("Box enter Ground"), 1);
  EXPECT_EQ(count("Box stay Ground"), 9);
  ASSERT_GE(rec->last.contactCount(), 1u);
  EXPECT_NEAR(rec->last.contacts[0].normal.y, 1, 1e-3f);
  EXPECT_EQ(rec->last.rigidbody, nullptr);
  EXPECT_TRUE(rec->last.compareTag("Ground"));
  EXPECT_NEAR(rec->last.impulse.y, 9.81f * 0.02f, 0.02f);  // holding its weight
}

TEST_F(EventTest, ChildColliderReportsToItsObjectAndToItsBodysObject) {
  ground();
  GameObject* bike = w.createObject("Bike");
  bike->transform().setPosition({0, 1, 0});
  bike->addComponent<Rigidbody>();
  GameObject* part = w.createObject("Part", bike);
  part->addComponent<BoxCollider>();
  listen(bike);
  listen(part);
  steps(60);
  EXPECT_EQ(count("Bike enter Ground"), 1);
  EXPECT_EQ(count("Part enter Ground"), 1);
}

TEST_F(EventTest, TriggerReportsEnterStayExitAndDoesNotPush) {
  GameObject* zone = staticBox({0, 0, 0}, {2, 2, 2}, "Zone");
  zone->getComponent<BoxCollider>()->setIsTrigger(true);
  listen(zone);
  Rigidbody* rb = ball({0, 3, 0});
  listen(&rb->gameObject());
  steps(60);  // falls through the zone
  EXPECT_LT(rb->transform().position().y, -2);
  EXPECT_EQ(count("Ball trigger-enter Zone"), 1);
  EXPECT_EQ(count("Zone trigger-enter Ball"), 1);
  EXPECT_GE(count("Ball trigger-stay Zone"), 1);
  EXPECT_EQ(count("Ball trigger-exit Zone"), 1);
  EXPECT_LT(first("Ball trigger-enter Zone"), first("Ball trigger-exit Zone"));
  EXPECT_EQ(count("Ball enter Zone"), 0);
}

TEST_F(EventTest, AListenerAddedAsAColliderGoesInOneFrameHearsTheNextStep) {
  ground();
  GameObject* zone = staticBox({0, 0, 0}, {10, 10, 10}, "Zone");
  zone->getComponent<BoxCollider>()->setIsTrigger(true);
  auto* extra = zone->addComponent<SphereCollider>();
  extra->setIsTrigger(true);
  extra->setRadius(1);
  ball({0, 0.5f, 0});
  steps(5);  // the zone has been looked at: no listeners yet
  listen(zone);
  w.destroy(extra);
  w.frame(0.001f);  // no fixed step in this frame: the zone has as many components as before
  steps(3);
  EXPECT_GE(count("Zone trigger-stay Ball"), 2);
}

TEST_F(EventTest, TriggerOnABodyMeetsStaticGround) {
  // A ground-contact sensor below a falling body.
  ground();
  Rigidbody* rb = box({0, 2, 0});
  GameObject* sensor = w.createObject("Sensor", &rb->gameObject());
  sensor->transform().setLocalPosition({0, -0.6f, 0});
  auto* s = sensor->addComponent<SphereCollider>();
  s->setRadius(0.3f);
  s->setIsTrigger(true);
  listen(sensor);
  steps(80);
  EXPECT_EQ(count("Sensor trigger-enter Ground"), 1);
  EXPECT_NEAR(rb->transform().position().y, 0.5f, 0.05f);  // the sensor does not hold it up
}

TEST_F(EventTest, IgnoredPairsPassThroughEachOtherButNotOthers) {
  Rigidbody* a = box({0, 0, 0}, {1, 1, 1}, 1, "A");
  Rigidbody* b = box({0, 3, 0}, {1, 1, 1}, 1, "B");
  a->setIsKinematic(true);
  listen(&b->gameObject());
  physics.ignoreCollision(a->getComponent<BoxCollider>(), b->getComponent<BoxCollider>());
  EXPECT_TRUE(physics.getIgnoreCollision(b->getComponent<BoxCollider>(), a->getComponent<BoxCollider>()));
  steps(60);
  EXPECT_LT(b->transform().position().y, -3);
  EXPECT_TRUE(log.empty());
  // Restored, a new body lands on it.
  physics.ignoreCollision(a->getComponent<BoxCollider>(), b->getComponent<BoxCollider>(), false);
  Rigidbody* c = box({0, 3, 0}, {1, 1, 1}, 1, "C");
  steps(80);
  EXPECT_NEAR(c->transform().position().y, 1, 0.05f);
}

TEST_F(EventTest, IgnoringAPairInContactSeparatesThem) {
  // The bike switches its wheels off against its frame once they touch.
  Rigidbody* floor = box({0, 0, 0}, {4, 1, 4}, 1, "Floor");
  floor->setIsKinematic(true);
  Rigidbody* b = box({0, 1, 0}, {1, 1, 1}, 1, "B");
  steps(20);
  EXPECT_NEAR(b->transform().position().y, 1, 0.05f);
  physics.ignoreCollision(floor->getComponent<BoxCollider>(), b->getComponent<BoxCollider>());
  steps(30);
  EXPECT_LT(b->transform().position().y, 0);
}

TEST_F(EventTest, IgnoredPairsOnACompoundBodyComeBackWhenRestored) {
  // A kinematic body of two boxes (a compound): the box dropped onto one of
  // them passes while the pair is ignored and is caught again once restored.
  Rigidbody* table = box({0, 0, 0}, {1, 1, 1}, 1, "Table");
  table->setIsKinematic(true);
  GameObject* leaf = w.createObject("Leaf", &table->gameObject());
  leaf->transform().setLocalPosition({3, 0, 0});
  leaf->addComponent<BoxCollider>();
  Rigidbody* b = box({3, 1.05f, 0}, {1, 1, 1}, 1, "B");
  auto* leafBox = leaf->getComponent<BoxCollider>();
  physics.ignoreCollision(leafBox, b->getComponent<BoxCollider>());
  steps(7);
  EXPECT_LT(b->transform().position().y, 0.97f);  // sinking into the leaf
  physics.ignoreCollision(leafBox, b->getComponent<BoxCollider>(), false);
  steps(40);
  EXPECT_NEAR(b->transform().position().y, 1, 0.05f);
  // Ignored for good, it falls through while the table's other box is untouched.
  physics.ignoreCollision(leafBox, b->getComponent<BoxCollider>());
  steps(60);
  EXPECT_LT(b->transform().position().y, -2);
}

TEST_F(EventTest, LayerMatrixSwitchesPairsOffAndOnAgain) {
  ground()->setLayer(8);
  Rigidbody* ghost = ball({0, 1, 0}, 0.5f, 1, "Ghost");
  ghost->gameObject().setLayer(9);
  physics.ignoreLayerCollision(8, 9);
  EXPECT_TRUE(physics.getIgnoreLayerCollision(9, 8));
  steps(30);
  EXPECT_LT(ghost->transform().position().y, 0);
  physics.ignoreLayerCollision(8, 9, false);
  Rigidbody* solid = ball({3, 1, 0}, 0.5f, 1, "Solid");
  solid->gameObject().setLayer(9);
  steps(60);
  EXPECT_NEAR(solid->transform().position().y, 0.5f, 0.05f);
}

TEST_F(EventTest, FrictionEditsTakeEffectOnTheNextStep) {
  // A box on a 20 degree slope: it stays with high static friction and slides
  // once the shared material is made slippery.
  GameObject* slope = staticBox({0, 0, 0}, {20, 1, 20}, "Slope");
  slope->transform().setRotation(Quaternion::angleAxis(20, {1, 0, 0}));
  Rigidbody* rb = box({0, 0, 0}, {1, 1, 1}, 1);
  rb->transform().setPositionAndRotation(slope->transform().transformPoint({0, 1.0f, 0}),
                                         slope->transform().rotation());
  auto mat = std::make_shared<PhysicsMaterial>(0.9f, 0.9f);
  rb->getComponent<BoxCollider>()->setSharedMaterial(mat);
  slope->getComponent<BoxCollider>()->setSharedMaterial(mat);
  steps(50);
  EXPECT_LT(rb->velocity().magnitude(), 0.05f);
  mat->staticFriction = 0.1f;
  mat->dynamicFriction = 0.1f;
  steps(1);
  rb->wakeUp();
  steps(25);
  EXPECT_GT(rb->velocity().magnitude(), 1.0f);
}

TEST_F(EventTest, StaticFrictionHoldsWhileDynamicFrictionGovernsSliding) {
  // tan(20 deg) = 0.36: static friction 0.5 holds the box; dynamic 0.1 lets a
  // box that already slides keep going.
  GameObject* slope = staticBox({0, 0, 0}, {40, 1, 40}, "Slope");
  slope->transform().setRotation(Quaternion::angleAxis(20, {1, 0, 0}));
  auto mat = std::make_shared<PhysicsMaterial>(0.5f, 0.1f);
  mat->frictionCombine = PhysicsMaterialCombine::Maximum;
  Rigidbody* still = box({}, {1, 1, 1}, 1, "Still");
  Rigidbody* moving = box({}, {1, 1, 1}, 1, "Moving");
  still->transform().setPositionAndRotation(slope->transform().transformPoint({-3, 1.0f, 0}), slope->transform().rotation());
  moving->transform().setPositionAndRotation(slope->transform().transformPoint({3, 1.0f, 0}), slope->transform().rotation());
  still->getComponent<BoxCollider>()->setSharedMaterial(mat);
  moving->getComponent<BoxCollider>()->setSharedMaterial(mat);
  slope->getComponent<BoxCollider>()->setSharedMaterial(mat);
  steps(5);
  moving->setVelocity(slope->transform().rotation() * Vector3{0, 0, 3});  // downhill
  steps(30);
  EXPECT_LT(still->velocity().magnitude(), 0.05f);
  EXPECT_GT(moving->velocity().magnitude(), 3.0f);  // gaining speed downhill
}

TEST_F(EventTest, CombineModesPickTheStrongerMode) {
  using C = PhysicsMaterialCombine;
  struct Case {
    C a, b;
    float expected;
  };
  const Case cases[] = {{C::Average, C::Average, 0.5f}, {C::Average, C::Minimum, 0.2f},
                        {C::Multiply, C::Minimum, 0.16f}, {C::Multiply, C::Maximum, 0.8f}};
  for (auto& c : cases) EXPECT_NEAR(PhysicsMaterial::combine(0.2f, 0.8f, c.a, c.b), c.expected, 1e-5f);
}

// Destroys its own object (or another) from inside a hook.
struct Destroyer : Component {
  GameObject* victim = nullptr;
  bool now = false;
  void onCollisionEnter(const Collision&) override {
    if (now) world().destroyImmediate(victim);
    else world().destroy(victim);
  }
};

TEST_F(EventTest, DestroyingBodiesMidContactIsSafeAndEndsTheirPairs) {
  GameObject* g = ground();
  listen(g);
  Rigidbody* a = box({0, 0.5f, 0}, {1, 1, 1}, 1, "A");
  Rigidbody* b = box({3, 0.5f, 0}, {1, 1, 1}, 1, "B");
  auto* da = a->gameObject().addComponent<Destroyer>();
  da->victim = &a->gameObject();
  auto* db = b->gameObject().addComponent<Destroyer>();
  db->victim = &b->gameObject();
  db->now = true;  // freed inside the hook
  steps(3);
  EXPECT_EQ(count("Ground enter A"), 1);
  EXPECT_EQ(physics.bodyCount(), 0u);
  log.clear();
  steps(5);
  EXPECT_TRUE(log.empty());  // no stay or exit for pairs whose collider is gone
}

TEST_F(EventTest, DisablingAColliderInContactEndsThePairSilently) {
  GameObject* g = ground();
  listen(g);
  Rigidbody* a = box({0, 0.5f, 0}, {1, 1, 1}, 1, "A");
  steps(5);
  a->getComponent<BoxCollider>()->setEnabled(false);
  log.clear();
  steps(10);
  EXPECT_EQ(count("Ground exit A"), 0);
  EXPECT_EQ(count("Ground stay A"), 0);
  EXPECT_LT(a->transform().position().y, 0.4f);  // and nothing holds it up now
  a->getComponent<BoxCollider>()->setEnabled(true);
  a->transform().setPosition({0, 0.5f, 0});
  steps(2);
  EXPECT_EQ(count("Ground enter A"), 1);
}

TEST_F(EventTest, ABodyWithoutContactResponseTouchesAsATriggerAndPushesNothing) {
  ground();
  Rigidbody* still = box({0, 0.5f, 0}, {1, 1, 1}, 1, "Still");
  Rigidbody* ghost = box({-3, 0.5f, 0}, {1, 1, 1}, 1, "Ghost");
  listen(&still->gameObject());
  ghost->setIsKinematic(true);
  ghost->setContactResponse(false);
  steps(10);
  const Vector3 rest = still->transform().position();
  RaycastHit hit;
  EXPECT_FALSE(physics.raycast({-3, 3, 0}, Vector3::down(), hit, 2.2f));
  EXPECT_TRUE(physics.raycast({-3, 3, 0}, Vector3::down(), hit, 2.2f, kDefaultRaycastLayers, QueryTriggers::Collide));
  // Straight through the resting box.
  for (int i = 1; i <= 30; ++i) {
    ghost->movePosition({-3 + 0.2f * i, 0.5f, 0});
    steps(1);
  }
  expectNear(still->transform().position(), rest, 0.01f);
  EXPECT_GE(count("Still trigger-enter Ghost"), 1);
  EXPECT_EQ(count("Still enter Ghost"), 0);
  // With its response back, the same sweep shoves it.
  ghost->setContactResponse(true);
  for (int i = 1; i <= 30; ++i) {
    ghost->movePosition({3 - 0.2f * i, 0.5f, 0});
    steps(1);
  }
  EXPECT_GT((still->transform().position() - rest).magnitude(), 0.5f);
}

}  // namespace
}  // namespace moto::test
