// The render components without a window: content, shared and own materials,
// culling, cameras, particles, text and the null backend.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/input/Screen.h"
#include "engine/render/Camera.h"
#include "engine/render/Font.h"
#include "engine/render/Light.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/ParticleSystem.h"
#include "engine/render/QualitySettings.h"
#include "engine/render/RenderSettings.h"
#include "engine/render/Renderer.h"
#include "engine/render/TextMesh.h"
#include "engine/render/Texture.h"
#include "engine/scene/ContentLibrary.h"
#include "engine/scene/World.h"

using namespace moto;
namespace fs = std::filesystem;

namespace moto {
// Declared by hand, so the signature has to match the definition or the tests won't link.
void registerRenderComponents(ComponentRegistry& r);
}

namespace {

// Gives each test a content folder of its own on disk and a World that reads from it. A test
// writes its files first and then calls make(); until then world is null, and errors(), box() and
// camera() can't be used.
struct RenderScene : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("moto-render-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::unique_ptr<World> world;

  RenderScene() {
    // file() creates no folders, and a stream into a missing one would fail without a word, so the
    // ones in use are made up front.
    for (const char* d : {"scenes", "templates", "materials", "meshes"}) fs::create_directories(dir / d);
  }
  ~RenderScene() override {
    // The World goes before the folder it takes its content from.
    world.reset();
    fs::remove_all(dir);
  }
  void file(const std::string& rel, const std::string& text) { std::ofstream(dir / rel) << text; }
  // Each call replaces the World, so objects and components from an earlier call are gone
  // afterwards. The registry holds the render components alone, which is what the scene files here
  // may name.
  World& make() {
    auto reg = std::make_shared<ComponentRegistry>();
    registerRenderComponents(*reg);
    WorldOptions o;
    o.contentDir = dir.string();
    o.registry = reg;
    o.consoleLog = false;
    o.seed = 1;  // the particle runs compare the game's draws across Worlds
    world = std::make_unique<World>(o);
    return *world;
  }
  std::string errors() {
    std::string s;
    for (auto& e : world->log().errors()) s += e + "\n";
    return s;
  }
  // A unit cube around the given point; without a material it is drawn with the renderer's default
  // one.
  GameObject* box(const Vector3& at, std::shared_ptr<Material> m = nullptr) {
    GameObject* g = world->createObject("Box");
    g->transform().setPosition(at);
    auto* r = g->addComponent<MeshRenderer>();
    r->mesh = Mesh::box();
    r->setSharedMaterial(std::move(m));
    return g;
  }
  // With no rotation set, the camera looks along +z, so things with a larger z than the camera are
  // in front of it.
  Camera* camera(const Vector3& at, int depth = 0) {
    GameObject* g = world->createObject("Camera");
    g->transform().setPosition(at);
    auto* c = g->addComponent<Camera>();
    c->depth = depth;
    return c;
  }
};

}  // namespace

TEST_F(RenderScene, ContentNamesMeshesMaterialsAndTheEnvironment) {
  // The J delimiter is needed because the text contains a bracket followed by a quote, as in
  // "Checker(4)", which would end a plain raw string early.
  file("materials/BikeRed.json", R"J({"color": [0.8, 0.1, 0.1], "smoothness": 0.6, "texture": "Checker(4)"})J");
  file("materials/Sky.json", R"({"shader": "Sky", "floats": {"_Rotation": 15}, "colors": {"_SkyTint": "#3366cc"}})");
  file("meshes/Ramp.json", R"({"positions": [0,0,0, 0,1,2, 0,0,2, 1,0,0, 1,1,2, 1,0,2], "indices": [0,1,2, 3,5,4]})");
  // Numbers stand for enum values in this scene: shadows 2, fogMode 1, anchor 7 and clearFlags 2
  // are checked below as Soft, Linear, LowerCenter and SolidColor. The environment names its sun
  // by the object's name.
  file("scenes/Track.json", R"J({"objects": [
    {"name": "Sun", "rotation": [50, 30, 0], "components": [{"type": "Light", "intensity": 1.2, "shadows": 2}]},
    {"name": "Env", "components": [{"type": "RenderSettings", "skybox": "Sky", "fog": true, "fogMode": 1,
        "fogEndDistance": 250, "sun": "Sun"}]},
    {"name": "Bike", "components": [{"type": "MeshRenderer", "mesh": "Box(0.5,1,2)", "material": "BikeRed"}]},
    {"name": "Ramp", "components": [{"type": "MeshRenderer", "mesh": "Ramp", "castShadows": false}]},
    {"name": "Plate", "components": [{"type": "TextMesh", "text": "João", "anchor": 7}]},
    {"name": "Smoke", "components": [{"type": "ParticleSystem", "emissionRate": 30, "material": "BikeRed"}]},
    {"name": "Main", "tag": "MainCamera", "components": [{"type": "Camera", "farClipPlane": 500, "clearFlags": 2}]}
  ]})J");
  World& w = make();
  ASSERT_TRUE(w.loadSceneNow("Track")) << errors();

  auto* bike = w.find("Bike")->getComponent<MeshRenderer>();
  ASSERT_TRUE(bike->sharedMaterial());
  EXPECT_NEAR(bike->sharedMaterial()->color.r, 0.8f, 1e-6);
  ASSERT_TRUE(bike->sharedMaterial()->texture);
  // "Checker(4)" needs no file: it names a built-in texture, made 256 pixels wide.
  EXPECT_EQ(bike->sharedMaterial()->texture->width, 256);
  // The third number of "Box(0.5,1,2)" is the length along z, and the object isn't scaled.
  EXPECT_NEAR(bike->worldBounds().size().z, 2, 1e-4);
  EXPECT_NEAR(w.find("Ramp")->getComponent<MeshRenderer>()->mesh->bounds().size().z, 2, 1e-5);
  // Both renderers naming the same material share one asset.
  EXPECT_EQ(w.find("Smoke")->getComponent<ParticleSystem>()->material, bike->sharedMaterial());

  const RenderSettings& rs = w.get<RenderSettings>();
  ASSERT_TRUE(rs.skybox);
  EXPECT_EQ(rs.skybox->shader, ShaderKind::Sky);
  EXPECT_FLOAT_EQ(rs.skybox->getFloat("_Rotation"), 15);
  // The blue part of #3366cc is 0xcc, 204 of 255, which is 0.8.
  EXPECT_NEAR(rs.skybox->getColor("_SkyTint").b, 0.8f, 1e-6);
  EXPECT_TRUE(rs.fog);
  EXPECT_EQ(rs.fogMode, FogMode::Linear);
  EXPECT_EQ(w.get<Renderer>().sun(), w.find("Sun")->getComponent<Light>());
  EXPECT_EQ(w.find("Sun")->getComponent<Light>()->shadows, LightShadows::Soft);
  EXPECT_EQ(Camera::main(w)->clearFlags, CameraClear::SolidColor);
  EXPECT_EQ(w.find("Plate")->getComponent<TextMesh>()->anchor, TextAnchor::LowerCenter);
  EXPECT_EQ(errors(), "");
}

// Every case must fail the scene load and log a last line that names both the fault and the scene
// object that asked for the asset. The two broken material files must be named as well, with the
// field at fault.
TEST_F(RenderScene, BadAssetsNameTheFileAndTheFault) {
  file("materials/Broken.json", R"({"shader": "Glass"})");
  file("materials/NoTexture.json", R"({"texture": "Missing"})");
  struct Case {
    const char* component;
    const char* expect;
  };
  const Case cases[] = {
      {R"({"type": "MeshRenderer", "material": "Broken"})", "materials/Broken.json: object 'Broken': field 'shader': must be Lit, Unlit or Sky"},
      {R"({"type": "MeshRenderer", "material": "NoTexture"})", "materials/NoTexture.json: object 'NoTexture': field 'texture': there is no asset 'Missing'"},
      {R"({"type": "MeshRenderer", "material": "Absent"})", "there is no asset 'Absent'"},
      {R"J({"type": "MeshRenderer", "mesh": "Box(x)"})J", "not a positive number"},
      // Content can't reach outside its folders.
      {R"({"type": "MeshRenderer", "mesh": "../../etc/passwd"})", "not a mesh name"},
      {R"({"type": "MeshRenderer", "material": "/tmp/x"})", "not a material name"},
  };
  World& w = make();
  int n = 0;
  for (const Case& c : cases) {
    std::string name = "S" + std::to_string(n++);
    // Each case gets a scene of its own, S0, S1 and so on, holding the single object "Thing".
    file("scenes/" + name + ".json", std::string(R"({"objects": [{"name": "Thing", "components": [)") + c.component + "]}]}");
    // The log grows from case to case. Without this count, back() could return the line of the
    // case before, or be called on an empty list.
    size_t before = w.log().errors().size();
    EXPECT_FALSE(w.loadSceneNow(name)) << c.component;
    ASSERT_GT(w.log().errors().size(), before) << c.component;
    const std::string& line = w.log().errors().back();
    EXPECT_NE(line.find(c.expect), std::string::npos) << line;
    EXPECT_NE(line.find("Thing"), std::string::npos) << line;
  }
}

// Covers copy on first use: asking a renderer for material() gives it a private copy to change,
// while the shared material stays as it was for everyone else.
TEST_F(RenderScene, OwnMaterialRepaintsOnlyItsRenderer) {
  World& w = make();
  auto red = Material::lit({1, 0, 0}, "Red");
  auto* a = box({0, 0, 0}, red)->getComponent<MeshRenderer>();
  auto* b = box({2, 0, 0}, red)->getComponent<MeshRenderer>();
  EXPECT_EQ(a->drawnMaterial(), b->drawnMaterial());

  // This first call makes the copy, named after the original with "(Instance)" added.
  a->material().color = {0, 0, 1};
  EXPECT_EQ(a->material().name, "Red (Instance)");
  EXPECT_EQ(b->drawnMaterial(), red.get());
  EXPECT_EQ(red->color, Color(1, 0, 0));
  EXPECT_EQ(a->drawnMaterial()->color, Color(0, 0, 1));
  EXPECT_EQ(&a->material(), a->drawnMaterial());  // the same copy every time
  // The shared material is still remembered, though the copy is what gets drawn.
  EXPECT_EQ(a->sharedMaterial(), red);

  // A renderer without a material copies the default one, never changing it.
  auto* c = box({4, 0, 0})->getComponent<MeshRenderer>();
  c->material().color = {0, 1, 0};
  EXPECT_EQ(w.get<Renderer>().defaultMaterial()->color, Color::white());

  // Setting a shared material drops the private copy, so the blue is gone and yellow is drawn.
  a->setSharedMaterial(Material::lit({1, 1, 0}));
  EXPECT_FALSE(a->hasOwnMaterial());
  EXPECT_EQ(a->drawnMaterial()->color, Color(1, 1, 0));
}

// One box stands in plain view and every other one has a single reason to be left out: behind, too
// far, to the side, on a masked layer, disabled or inactive.
TEST_F(RenderScene, CamerasSeeOnlyTheirFrustumAndLayers) {
  World& w = make();
  Camera* cam = camera({0, 1, -10});
  GameObject* ahead = box({0, 1, 5});
  GameObject* behind = box({0, 1, -30});
  GameObject* far = box({0, 1, 2000});
  // Just 10 ahead of the camera but 200 to the right, well outside its field of view.
  GameObject* side = box({200, 1, 0});
  GameObject* layered = box({1, 1, 5});
  layered->setLayer(5);
  GameObject* hidden = box({-1, 1, 5});
  hidden->getComponent<MeshRenderer>()->setEnabled(false);
  GameObject* inactive = box({-1, 2, 5});
  inactive->setActive(false);
  // Clears bit 5 and keeps all others, so the camera skips layer 5 alone.
  cam->cullingMask = ~(1 << 5);

  auto visible = w.get<Renderer>().visibleRenderers(*cam);
  auto sees = [&](GameObject* g) {
    return std::find(visible.begin(), visible.end(), g->getComponent<MeshRenderer>()) != visible.end();
  };
  EXPECT_TRUE(sees(ahead));
  EXPECT_FALSE(sees(behind));
  EXPECT_FALSE(sees(far));  // beyond the far clip
  EXPECT_FALSE(sees(side));
  EXPECT_FALSE(sees(layered));
  // Also covers the disabled and the inactive box: with the one ahead already found, no other can
  // be in the list.
  EXPECT_EQ(visible.size(), 1u);
  (void)hidden;
  (void)inactive;

  // Moving an object moves its bounds.
  behind->transform().setPosition({0, 1, 10});
  // The box ahead and the one just moved to z = 10, without a frame in between.
  EXPECT_EQ(w.get<Renderer>().visibleRenderers(*cam).size(), 2u);
}

TEST_F(RenderScene, SizeCullingDropsSmallThingsWithDistanceButNeverBigOnes) {
  World& w = make();
  Camera* cam = camera({0, 1, -10});
  // The radius is half the cube's diagonal, sqrt(3) / 2 = 0.87. With the camera at z = -10, the
  // boxes at 60 and 120 are 70 and 130 away, one on each side of the limit.
  cam->sizeCulling = 100;  // a unit box (radius 0.87) goes beyond about 88 m
  GameObject* near = box({0, 1, 60});
  GameObject* far = box({0, 1, 120});
  GameObject* big = box({0, 1, 400});
  // Forty times the size gives a radius of about 35, which puts its limit far beyond the 410 it is
  // away.
  big->transform().setLocalScale({40, 40, 40});
  // Asks the renderer anew on each call, so changes to the camera below count at once.
  auto sees = [&](GameObject* g) {
    auto v = w.get<Renderer>().visibleRenderers(*cam);
    return std::find(v.begin(), v.end(), g->getComponent<MeshRenderer>()) != v.end();
  };
  EXPECT_TRUE(sees(near));
  EXPECT_FALSE(sees(far));
  EXPECT_TRUE(sees(big));
  cam->sizeCulling = 0;  // off: only the frustum
  EXPECT_TRUE(sees(far));
  // The big box reaches 20 to each side of its centre, so its nearest face is 390 away, still past
  // a far clip of 100.
  cam->farClipPlane = 100;  // and the far clip, whatever the size
  EXPECT_FALSE(sees(big));
}

TEST_F(RenderScene, ShownCamerasDrawInDepthOrder) {
  World& w = make();
  Camera* top = camera({0, 0, 0}, 5);
  Camera* base = camera({0, 0, 0}, -1);
  Camera* mid = camera({0, 0, 0}, 2);
  Renderer& r = w.get<Renderer>();
  // Lowest depth first, -1, 2, 5, whatever the order of creation; the last camera drawn ends up on
  // top.
  EXPECT_EQ(r.camerasInDrawOrder(), (std::vector<Camera*>{base, mid, top}));
  // Two ways of not being shown, a disabled component and an inactive object, both take a camera
  // off the list.
  mid->setEnabled(false);
  top->gameObject().setActive(false);
  EXPECT_EQ(r.camerasInDrawOrder(), (std::vector<Camera*>{base}));
  top->gameObject().setActive(true);
  w.destroy(&base->gameObject());
  // A frame runs after destroy before the list is read, so the removal has taken effect by then.
  w.frame(0.01f);
  // The top camera is back with its object, while the middle one is still disabled.
  EXPECT_EQ(r.camerasInDrawOrder(), (std::vector<Camera*>{top}));
}

TEST_F(RenderScene, ScreenPointsAndRaysAgree) {
  World& w = make();
  // There is no window to report a size, so the test sets one; projection and aspect follow it.
  w.get<Screen>().width = 800;
  w.get<Screen>().height = 600;
  Camera* cam = camera({1, 2, -5});
  cam->transform().setRotation(Quaternion::euler(10, 20, 0));
  // The screen centre looks straight ahead.
  Vector3 ahead = cam->transform().position() + cam->transform().forward() * 10;
  Vector3 s = cam->worldToScreenPoint(ahead);
  EXPECT_NEAR(s.x, 400, 0.01);
  EXPECT_NEAR(s.y, 300, 0.01);
  // The z of a screen point is the distance along the camera's view, here the 10 used to build the
  // point.
  EXPECT_NEAR(s.z, 10, 1e-3);
  // Above the centre is a smaller y (origin top left), and a ray through a pixel hits what projects there.
  Vector3 up = ahead + cam->transform().up();
  EXPECT_LT(cam->worldToScreenPoint(up).y, 300);
  Vector3 p{3, 4, 8};
  Vector3 sp = cam->worldToScreenPoint(p);
  Ray ray = cam->screenPointToRay({sp.x, sp.y});
  // Measured from the ray's own origin, so the check holds wherever along the line the ray starts.
  // Two unit vectors with a dot product of 1 point the same way.
  Vector3 toP = (p - ray.origin).normalized();
  EXPECT_NEAR(Vector3::dot(toP, ray.direction), 1, 1e-5);
  EXPECT_NEAR(cam->aspect(), 800.0f / 600.0f, 1e-6);
}

TEST_F(RenderScene, ParticlesEmitAtTheirRateAndFinishTheirLives) {
  World& w = make();
  GameObject* g = w.createObject("Sparks");
  auto* ps = g->addComponent<ParticleSystem>();
  ps->emissionRate = 20;
  ps->startLifetime = 0.5f;
  ps->maxParticles = 1000;
  EXPECT_TRUE(ps->isPlaying());  // plays on awake
  for (int i = 0; i < 10; ++i) w.frame(0.02f);  // 0.2 s
  // 20 a second for 0.2 s gives 4, and none is old enough to have gone.
  EXPECT_EQ(ps->particleCount(), 4);
  for (int i = 0; i < 40; ++i) w.frame(0.02f);  // 1.0 s: lives of 0.5 s overlap
  // Births and deaths balance at rate times lifetime, 20 * 0.5 = 10. One either way is allowed for
  // a particle on the edge of its life.
  EXPECT_NEAR(ps->particleCount(), 10, 1);
  for (const auto& p : ps->particles()) {
    EXPECT_LT(p.age, p.lifetime);
    // Inside the 20 degree cone around forward.
    EXPECT_GT(Vector3::dot(p.velocity.normalized(), Vector3::forward()), std::cos(20.5f * kDeg2Rad));
  }
  // Without an argument, stop ends the emission but lets living particles finish. The 30 frames
  // are 0.6 s, longer than any life of 0.5 s.
  ps->stop();
  for (int i = 0; i < 30; ++i) w.frame(0.02f);
  EXPECT_EQ(ps->particleCount(), 0);

  // The cap holds, and emit works while stopped.
  ps->maxParticles = 5;
  ps->emit(50);
  EXPECT_EQ(ps->particleCount(), 5);
  // With true the particles are removed at once, with no frame needed.
  ps->stop(true);
  EXPECT_EQ(ps->particleCount(), 0);

  // A one-shot system stops after its duration.
  ps->looping = false;
  ps->duration = 0.1f;
  ps->maxParticles = 100;
  ps->play();
  // 0.4 s, well past the duration of 0.1 s, after which the system has to have stopped by itself.
  for (int i = 0; i < 20; ++i) w.frame(0.02f);
  EXPECT_FALSE(ps->isPlaying());

  // Lower quality emits fewer.
  w.get<QualitySettings>().setLevel(2);
  ps->looping = true;
  // Longer than the run below, so none dies and the count shows the emission alone.
  ps->startLifetime = 10;
  ps->stop(true);
  // Needed because the one-shot run above ended in the stopped state.
  ps->play();
  for (int i = 0; i < 50; ++i) w.frame(0.02f);
  // One second at the lowest level emits 0.3 of the rate: 20 * 0.3 = 6.
  EXPECT_NEAR(ps->particleCount(), 20 * 0.3f, 1);
}

// Two promises: the same seed gives the same particles, and particles take nothing from the game's
// random numbers, so adding smoke can't change how a game plays out.
TEST_F(RenderScene, ParticlesRepeatAcrossRunsAndLeaveTheGameRandomAlone) {
  // Each run builds a new World with the same seed. It returns plain values, since the next run
  // destroys the World they came from.
  auto run = [&](bool withParticles) {
    World& w = make();
    if (withParticles) {
      auto* ps = w.createObject("Smoke")->addComponent<ParticleSystem>();
      ps->emissionRate = 50;
      ps->coneAngle = 60;
    }
    for (int i = 0; i < 20; ++i) w.frame(0.02f);
    Vector3 sum;
    if (auto* ps = w.findObjectOfType<ParticleSystem>())
      for (auto& p : ps->particles()) sum += p.position;
    // The next number shows how far the game's generator has moved; if particles drew from it,
    // runs with and without them would differ here.
    return std::make_pair(sum, w.random().next());
  };
  auto a = run(true), b = run(true), c = run(false);
  // Exact equality on purpose: the repeat must match to the last bit, not just nearly.
  EXPECT_EQ(a.first, b.first);
  EXPECT_EQ(a.second, c.second);
}

TEST_F(RenderScene, TextLaysOutLinesAndAnchors) {
  World& w = make();
  auto font = w.get<Renderer>().defaultFont();
  ASSERT_TRUE(font) << errors();
  Vector2 one, two, wide;
  font->layout("Name", 0, 0.5f, 0.5f, &one);
  font->layout("Name\nName", 0, 0.5f, 0.5f, &two);
  font->layout("A much longer name", 0, 0.5f, 0.5f, &wide);
  EXPECT_NEAR(one.y, 1, 1e-5);  // one line is one unit tall
  EXPECT_NEAR(two.y, 2, 1e-5);
  // The width of a text is that of its widest line, and both lines are the same here.
  EXPECT_NEAR(two.x, one.x, 1e-5);
  EXPECT_GT(wide.x, one.x * 2);
  // Centred on its anchor, the quads straddle the origin; anchored at the left they start there.
  auto centred = font->layout("Name", 0, 0.5f, 0.5f);
  auto left = font->layout("Name", -1, 0, 0.5f);
  EXPECT_LT(centred.front().min.x, 0);
  EXPECT_GT(centred.back().max.x, 0);
  // A little slack, as a glyph's quad may begin slightly left of the pen.
  EXPECT_GE(left.front().min.x, -0.05f);

  auto* t = w.createObject("Plate")->addComponent<TextMesh>();
  t->text = "Name";
  t->characterSize = 0.5f;
  EXPECT_NEAR(t->size().y, 0.5f, 1e-5);
  // Character size scales the layout in both directions: half the height and half the width
  // measured above.
  EXPECT_NEAR(t->size().x, one.x * 0.5f, 1e-5);

  // Names with accents decode; broken UTF-8 becomes '?'.
  EXPECT_EQ(decodeUtf8("João"), (std::vector<uint32_t>{'J', 'o', 0xE3, 'o'}));
  // 0xC3 opens a two-byte sequence that the end of the text cuts off; it gives one '?' and nothing
  // is read beyond the end.
  EXPECT_EQ(decodeUtf8("a\xC3"), (std::vector<uint32_t>{'a', '?'}));
  // 0xFF can't occur in UTF-8. The literal is split because a 'b' right after the escape would be
  // read as another hex digit.
  EXPECT_EQ(decodeUtf8("\xFF" "b"), (std::vector<uint32_t>{'?', 'b'}));
  EXPECT_EQ(font->layout("ã", 0, 0, 0).size(), 1u);
}

TEST_F(RenderScene, FogThickensWithDistanceByMode) {
  // A settings object on its own is enough, since the amount follows from its fields and the
  // distance.
  RenderSettings rs;
  EXPECT_EQ(rs.fogAmount(1000), 0);  // off
  rs.fog = true;
  rs.fogMode = FogMode::Linear;
  rs.fogStartDistance = 100;
  rs.fogEndDistance = 300;
  EXPECT_EQ(rs.fogAmount(50), 0);
  // Halfway between start and end: (200 - 100) / (300 - 100) = 0.5. Nearer than the start gives 0
  // and beyond the end 1.
  EXPECT_NEAR(rs.fogAmount(200), 0.5f, 1e-6);
  EXPECT_EQ(rs.fogAmount(400), 1);
  rs.fogMode = FogMode::Exponential;
  rs.fogDensity = 0.01f;
  // Density times distance is 0.01 * 100 = 1, so the amount is 1 - 1/e, about 0.63.
  EXPECT_NEAR(rs.fogAmount(100), 1 - std::exp(-1.0f), 1e-6);
  rs.fogMode = FogMode::ExponentialSquared;
  // The same value as before, because 1 squared is still 1: the two curves cross at this distance.
  EXPECT_NEAR(rs.fogAmount(100), 1 - std::exp(-1.0f), 1e-6);
  // At 50 the product is 0.5 and its square 0.25, so the amounts are about 0.22 squared against
  // 0.39 plain.
  EXPECT_LT(rs.fogAmount(50), 1 - std::exp(-0.5f));  // squared: clearer near, thicker far
}

TEST_F(RenderScene, QualityLevelsTradeDetailAndClamp) {
  QualitySettings q;
  EXPECT_EQ(q.level(), QualitySettings::kDefaultLevel);
  q.setLevel(7);
  // Levels run from 0, the best, to 2; a number outside is moved to the nearest end instead of
  // being refused.
  EXPECT_EQ(q.level(), 2);
  q.setLevel(-3);
  EXPECT_EQ(q.level(), 0);
  const QualityLevel* l = QualitySettings::levels();
  // Compares each level with the one above it. Shadow size and distance must really drop, while
  // two levels may share a sample count.
  for (int i = 1; i < QualitySettings::kLevelCount; ++i) {
    EXPECT_LT(l[i].shadowResolution, l[i - 1].shadowResolution);
    EXPECT_LE(l[i].msaaSamples, l[i - 1].msaaSamples);
    EXPECT_LT(l[i].shadowDistance, l[i - 1].shadowDistance);
  }
  EXPECT_STREQ(QualitySettings::levelName(0), "High");
}

// With no window nothing reaches OpenGL (there is no context: a GL call here
// would abort the test), yet every component keeps its state.
TEST_F(RenderScene, HeadlessRunsDrawNothingButKeepState) {
  World& w = make();
  w.get<RenderSettings>().skybox = Material::sky();
  w.get<RenderSettings>().fog = true;
  auto* sun = w.createObject("Sun")->addComponent<Light>();
  // A grid of 10 by 5 boxes, one unit apart.
  for (int i = 0; i < 50; ++i) box({static_cast<float>(i % 10), 0, static_cast<float>(i / 10)});
  camera({0, 5, -10})->gameObject().setTag("MainCamera");
  auto* ps = w.createObject("Smoke")->addComponent<ParticleSystem>();
  auto* text = w.createObject("Plate")->addComponent<TextMesh>();
  text->text = "Player";
  for (int i = 0; i < 30; ++i) w.frame(1.0f / 30);
  const RenderStats& s = w.get<Renderer>().stats();
  // Frames are counted even though none reaches the graphics card, which the zero in the next
  // count shows.
  EXPECT_EQ(s.frames, 30);
  EXPECT_EQ(s.gpuFrames, 0);
  EXPECT_FALSE(w.get<Renderer>().gpuActive());
  EXPECT_EQ(s.drawCalls, 0);
  // Particles are simulated with the World's frames, not as part of drawing.
  EXPECT_GT(ps->particleCount(), 0);
  EXPECT_EQ(w.get<Renderer>().meshRenderers().size(), 50u);
  EXPECT_EQ(w.get<Renderer>().sun(), sun);
  EXPECT_EQ(errors(), "");
}

// Every material and mesh the game ships loads.
TEST(RenderContent, TheGamesMaterialsAndMeshesLoad) {
  WorldOptions o;
  o.consoleLog = false;
  World w(o);  // the game's own content folder
  // Here the asset kinds alone are registered, which is enough to load materials and meshes by
  // name without a scene.
  registerRenderAssets(w);
  int n = 0;
  for (const char* kind : {"materials", "meshes"}) {
    fs::path dir = fs::path(w.content().dir()) / kind;
    if (!fs::exists(dir)) continue;
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.path().extension() != ".json" && e.path().extension() != ".mesh") continue;
      // Assets are asked for by file name without folder or ending.
      std::string name = e.path().stem().string();
      SCOPED_TRACE(std::string(kind) + "/" + e.path().filename().string());
      // Caught for each file, so one bad asset is reported under its own name and the rest are
      // still tried.
      try {
        if (std::string(kind) == "materials") EXPECT_TRUE(w.assets().get<Material>(name));
        else if (auto m = w.assets().get<Mesh>(name)) {
          // Made by tools: their triangles must face the way their normals say.
          int wrong = 0;
          for (size_t i = 0; i + 2 < m->indices.size(); i += 3) {
            uint32_t a = m->indices[i], b = m->indices[i + 1], c = m->indices[i + 2];
            Vector3 g = Vector3::cross(m->positions[b] - m->positions[a], m->positions[c] - m->positions[a]);
            // The corner order gives the front side, which must agree with the summed normals. A
            // triangle with no area gives 0 and counts as wrong too.
            if (Vector3::dot(g, m->normals[a] + m->normals[b] + m->normals[c]) <= 0) ++wrong;
          }
          EXPECT_EQ(wrong, 0);
        } else {
          ADD_FAILURE() << "no mesh";
        }
      } catch (const std::exception& ex) {
        ADD_FAILURE() << ex.what();
      }
      ++n;
    }
  }
  // Missing folders are skipped above, so without this check a wrong content path would pass with
  // nothing tested.
  EXPECT_GT(n, 0);
  auto sky = w.assets().get<Material>("Sky");
  ASSERT_TRUE(sky);
  EXPECT_EQ(sky->shader, ShaderKind::Sky);
  EXPECT_TRUE(sky->hasFloat("_Rotation"));
}
