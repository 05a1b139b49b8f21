// Physics components and assets made from content files.
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "engine/physics/ConfigurableJoint.h"
#include "engine/physics/MeshCollider.h"
#include "engine/physics/PhysicsMaterial.h"
#include "engine/scene/ComponentRegistry.h"
#include "tests/engine/physics/PhysicsTestSupport.h"

namespace moto {
// Declared by hand because no header included here is relied on for it. The signature must stay
// the same as the definition's, or the test no longer links.
void registerPhysicsComponents(ComponentRegistry& r);
}

namespace moto::test {
namespace {

namespace fs = std::filesystem;

// Builds a throwaway content folder for each test and deletes it afterwards. The process id in its
// name keeps test programs running side by side out of each other's files. Tests write their JSON
// first and call world() after, so the files are in place before anything can load them.
class PhysicsContentTest : public ::testing::Test {
 protected:
  fs::path dir = fs::temp_directory_path() / ("moto-physics-content-" + std::to_string(::getpid()));
  void SetUp() override {
    fs::create_directories(dir / "templates");
    fs::create_directories(dir / "physics" / "meshes");
    fs::create_directories(dir / "scenes");
    write("scenes/list.json", "[]");
  }
  void TearDown() override { fs::remove_all(dir); }
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // next line runs. An ofstream makes no folders, so the folder part of rel must be one that SetUp
  // created.
  void write(const std::string& rel, const std::string& text) { std::ofstream(dir / rel) << text; }
  // The registry is filled before the World receives it, and each call makes a new pair, so a test
  // can start over with a clean world.
  std::unique_ptr<World> world() {
    auto reg = std::make_shared<ComponentRegistry>();
    registerPhysicsComponents(*reg);
    WorldOptions o = quietOptions();
    o.contentDir = dir.string();
    o.registry = reg;
    return std::make_unique<World>(o);
  }
};

TEST_F(PhysicsContentTest, TemplateBuildsBodiesCollidersJointsAndSharedMaterials) {
  write("physics/Tyre.json", R"({"staticFriction": 1.2, "dynamicFriction": 0.9, "frictionCombine": "Maximum"})");
  // A flat 18 by 18 square at y = 0. Both triangles are wound so that their edge cross product
  // points up: for 0,2,1 it is (18,0,18) x (18,0,0) = (0,324,0).
  write("physics/meshes/Floor.json", R"({"vertices": [[-9,0,-9],[9,0,-9],[9,0,9],[-9,0,9]], "indices": [0,2,1,0,3,2]})");
  write("templates/Rig.json", R"({
    "name": "Rig", "position": [0, 2, 0],
    "components": [
      {"type": "Rigidbody", "mass": 150, "angularDrag": 2, "maxAngularVelocity": 20},
      {"type": "BoxCollider", "size": [0.4, 0.6, 1.8], "center": [0, 0.1, 0]}
    ],
    "children": [
      {"name": "Wheel", "position": [0, -0.3, 0.7],
       "components": [
         {"type": "Rigidbody", "mass": 10},
         {"type": "SphereCollider", "radius": 0.3, "sharedMaterial": "Tyre"},
         {"type": "ConfigurableJoint", "connectedBody": "Rig", "xMotion": 0, "yMotion": 1, "zMotion": 0,
          "angularXMotion": 2, "angularYMotion": 0, "angularZMotion": 0,
          "linearLimit": {"limit": 0.05}, "yDrive": {"positionSpring": 3000, "positionDamper": 200}}
       ]}
    ]})");
  write("templates/Ground.json", R"({"name": "Ground", "components": [{"type": "MeshCollider", "mesh": "Floor"}]})");
  auto w = world();
  ASSERT_NE(w->instantiate("Ground"), nullptr);
  GameObject* rig = w->instantiate("Rig", {0, 2, 0});
  // The message checks for an empty log first, since back() on an empty list is undefined.
  ASSERT_NE(rig, nullptr) << (w->log().errors().empty() ? "" : w->log().errors().back());
  auto* body = rig->getComponent<Rigidbody>();
  EXPECT_FLOAT_EQ(body->mass(), 150);
  EXPECT_FLOAT_EQ(body->maxAngularVelocity(), 20);
  GameObject* wheel = w->find("Rig/Wheel");
  auto tyre = wheel->getComponent<SphereCollider>()->sharedMaterial();
  ASSERT_NE(tyre, nullptr);
  EXPECT_FLOAT_EQ(tyre->staticFriction, 1.2f);
  EXPECT_EQ(tyre->frictionCombine, PhysicsMaterialCombine::Maximum);
  // Shared: the same asset object for every user.
  EXPECT_EQ(tyre, w->assets().get<PhysicsMaterial>("Tyre"));
  auto* joint = wheel->getComponent<ConfigurableJoint>();
  // The template gives the connected body as the name "Rig"; here it must have become the parent's
  // own Rigidbody.
  EXPECT_EQ(joint->connectedBody(), body);
  EXPECT_EQ(joint->yMotion(), ConfigurableJointMotion::Limited);
  EXPECT_FLOAT_EQ(joint->yDrive().positionSpring, 3000);
  // It runs: the rig settles on the mesh floor with its wheel held on.
  for (int i = 0; i < 150; ++i) w->frame(0.02f);
  auto& physics = w->get<PhysicsWorld>();
  // Rig and wheel only: the ground has a collider but no Rigidbody, so it adds nothing to the
  // count.
  EXPECT_EQ(physics.bodyCount(), 2u);
  EXPECT_EQ(physics.jointCount(), 1u);
  // A wheel of radius 0.3 resting on the floor at y = 0 has its centre at 0.3.
  EXPECT_NEAR(wheel->transform().position().y, 0.3f, 0.06f);
  // Measures the wheel against its mounting point in the rig's space, which follows the rig if it
  // tilts. The joint lets y travel 0.05, so 0.08 leaves 0.03 of slack.
  EXPECT_NEAR(Vector3::distance(wheel->transform().position(), rig->transform().transformPoint({0, -0.3f, 0.7f})), 0,
              0.08f);
  EXPECT_TRUE(w->log().errors().empty());
}

TEST_F(PhysicsContentTest, BadMaterialsAndNamesAreReportedWithTheirField) {
  write("physics/Broken.json", R"({"staticFriction": "high"})");
  write("physics/Unknown.json", R"({"grip": 2})");
  struct Case {
    std::string material;
    std::string expected;
  };
  // One case each for a wrong value type, an unknown field, an absent asset and a name with a path
  // in it. The last path leads to a file that does exist, so it must be refused for its form.
  const Case cases[] = {
      {"Broken", "expected a number"},
      {"Unknown", "physics/Unknown.json: object 'Unknown': field 'grip': unknown field"},
      {"Missing", "there is no asset 'Missing'"},
      {"../templates/Thing", "not a plain asset name"},
  };
  for (const Case& c : cases) {
    write("templates/Thing.json", R"({"name": "Thing", "components": [{"type": "BoxCollider", "sharedMaterial": ")" +
                                      c.material + R"("}]})");
    auto w = world();
    EXPECT_EQ(w->instantiate("Thing"), nullptr) << c.material;
    ASSERT_FALSE(w->log().errors().empty()) << c.material;
    const std::string& e = w->log().errors().back();
    EXPECT_NE(e.find(c.expected), std::string::npos) << e;
    // The error must also name the collider field that asked for the material, even when the
    // mistake is inside the material's own file.
    EXPECT_NE(e.find("sharedMaterial"), std::string::npos) << e;
  }
}

TEST_F(PhysicsContentTest, InlineMeshIndicesAreChecked) {
  // Three vertices allow indices 0 to 2, so the 7 must be refused.
  write("templates/Bad.json", R"({"name": "Bad", "components": [
      {"type": "MeshCollider", "vertices": [[0,0,0],[1,0,0],[0,0,1]], "indices": [0, 1, 7]}]})");
  auto w = world();
  EXPECT_EQ(w->instantiate("Bad"), nullptr);
  ASSERT_FALSE(w->log().errors().empty());
  EXPECT_NE(w->log().errors().back().find("past the 3 vertices"), std::string::npos) << w->log().errors().back();
}

}  // namespace
}  // namespace moto::test
