// Frame time of a representative scene: a few hundred meshes, a sun with soft
// shadows, fog and the procedural sky, some particles and name plates, in a
// 1280x720 window, at quality levels 0 (high) and 2 (low). Run it with a
// display (or under xvfb-run); it reports an error without one.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "engine/platform/Window.h"
#include "engine/render/Camera.h"
#include "engine/render/Light.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/ParticleSystem.h"
#include "engine/render/RenderSettings.h"
#include "engine/render/Renderer.h"
#include "engine/render/TextMesh.h"
#include "engine/scene/World.h"

using namespace moto;

namespace {

// The meshes argument counts only the objects of the field; the ground, the smoke and the plates
// come on top of it.
void buildScene(World& w, int meshes) {
  auto& rs = w.get<RenderSettings>();
  rs.skybox = Material::sky();
  rs.fog = true;
  rs.fogDensity = 0.006f;
  GameObject* sun = w.createObject("Sun");
  sun->transform().setEulerAngles({45, 30, 0});
  sun->addComponent<Light>()->shadows = LightShadows::Soft;

  GameObject* cam = w.createObject("Main Camera");
  cam->setTag("MainCamera");
  cam->transform().setPosition({0, 4, -12});
  cam->transform().lookAt({0, 1, 10});
  cam->addComponent<Camera>()->farClipPlane = 400;

  // The pointers come by value and are moved into the renderer, so the arrays below keep their own
  // references and many objects share one mesh and one material.
  auto add = [&](std::shared_ptr<Mesh> mesh, std::shared_ptr<Material> m, const Vector3& at, const Vector3& euler) {
    GameObject* g = w.createObject("Thing");
    g->transform().setPosition(at);
    g->transform().setEulerAngles(euler);
    auto* r = g->addComponent<MeshRenderer>();
    r->mesh = std::move(mesh);
    r->setSharedMaterial(std::move(m));
  };
  add(Mesh::plane(400, 400), Material::lit({0.35f, 0.5f, 0.3f}), {}, {});
  std::shared_ptr<Mesh> shapes[] = {Mesh::box(), Mesh::sphere(), Mesh::cylinder(0.4f, 1.5f), Mesh::wheel(), Mesh::capsule(0.3f, 1.6f)};
  std::shared_ptr<Material> paints[8];
  // The cast must come before the division: in integers i / 8 would give hue 0 for all eight
  // paints.
  for (int i = 0; i < 8; ++i) paints[i] = Material::lit(Color::fromHSV(static_cast<float>(i) / 8, 0.7f, 0.85f));
  // A field of objects ahead of the camera, most in view, some behind it.
  for (int i = 0; i < meshes; ++i) {
    // Rows of 20, with x from -30 to 27. With 300 meshes there are 15 rows, from z = -14 to 42,
    // and the camera at z = -12 leaves the first of them behind it.
    float x = static_cast<float>(i % 20 - 10) * 3.0f;
    float z = static_cast<float>(i / 20) * 4.0f - 14.0f;
    // Neighbours in a row differ in both shape and paint, as 7 and 8 share no factor. For i = 10:
    // shape 0, paint 70 % 8 = 6, yaw 370 % 360 = 10.
    add(shapes[i % 5], paints[(i * 7) % 8], {x, 0.8f, z}, {0, static_cast<float>(i * 37 % 360), 0});
  }
  for (int i = 0; i < 4; ++i) {
    GameObject* g = w.createObject("Smoke");
    g->transform().setPosition({static_cast<float>(i * 6 - 9), 0.5f, 6});
    g->transform().setEulerAngles({-90, 0, 0});
    auto* ps = g->addComponent<ParticleSystem>();
    ps->emissionRate = 60;
    ps->startColor = {0.8f, 0.8f, 0.8f, 0.6f};
  }
  for (int i = 0; i < 8; ++i) {
    GameObject* g = w.createObject("Plate");
    g->transform().setPosition({static_cast<float>(i * 3 - 12), 2.2f, 4});
    auto* t = g->addComponent<TextMesh>();
    t->text = "Rider " + std::to_string(i + 1);
    t->faceCamera = true;
  }
}

void frameTime(benchmark::State& state) {
  // Set before the world is made, so that SDL audio opened from here on uses the dummy driver and
  // needs no sound device.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  WorldOptions o;
  o.consoleLog = false;
  World world(o);
  WindowOptions wo;
  // With vsync on, a frame would wait for the display and the timing would show its refresh
  // interval.
  wo.vsync = false;
  wo.qualityLevel = static_cast<int>(state.range(0));
  wo.title = "motogame render bench";
  std::string error;
  // The window is declared after the world, so it is destroyed first, while the world it was
  // opened on still exists.
  auto window = openWindow(world, wo, error);
  if (!window) {
    state.SkipWithError(("no window: " + error).c_str());
    return;
  }
  buildScene(world, static_cast<int>(state.range(1)));
  // MOTO_BENCH_SHOT=prefix saves the last frame of each run, to look at.
  if (const char* shot = std::getenv("MOTO_BENCH_SHOT"))
    window->setScreenshotPath(std::string(shot) + "-q" + std::to_string(state.range(0)) + ".png");
  // The fixed step keeps simulated time independent of drawing speed: the 30 warm-up frames amount
  // to half a second.
  auto frame = [&] {
    window->beginFrame();
    world.frame(1.0f / 60);
    window->endFrame();
  };
  for (int i = 0; i < 30; ++i) frame();  // uploads and particles settle
  for (auto _ : state) frame();
  const RenderStats& s = world.get<Renderer>().stats();
  state.counters["drawCalls"] = static_cast<double>(s.drawCalls);
  state.counters["shadowDrawCalls"] = static_cast<double>(s.shadowDrawCalls);
  state.counters["materialChanges"] = static_cast<double>(s.materialChanges);
  state.counters["triangles"] = static_cast<double>(s.triangles);
  state.counters["visible"] = static_cast<double>(s.visibleRenderers);
  // kIsRate divides the count by elapsed time, which is wall time here because of UseRealTime: 200
  // iterations in 2 s give 100.
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  // The console log is off, so the first error logged is reported by failing the run.
  if (!world.log().errors().empty()) state.SkipWithError(world.log().errors().front().c_str());
}

// CPU side alone: what one camera sees among a thousand renderers.
void cullThousand(benchmark::State& state) {
  WorldOptions o;
  o.consoleLog = false;
  World world(o);
  auto box = Mesh::box();
  for (int i = 0; i < 1000; ++i) {
    GameObject* g = world.createObject("Box");
    g->transform().setPosition({static_cast<float>(i % 40 - 20) * 2.0f, 0, static_cast<float>(i / 40) * 2.0f - 10});
    g->addComponent<MeshRenderer>()->mesh = box;
  }
  GameObject* cam = world.createObject("Camera");
  auto* c = cam->addComponent<Camera>();
  size_t seen = 0;
  for (auto _ : state) {
    cam->transform().setPosition({0, 2, static_cast<float>(state.iterations() % 10)});
    // Asks the renderer directly, with no window opened and no frame run, so drawing stays out of
    // the timing.
    seen = world.get<Renderer>().visibleRenderers(*c).size();
    benchmark::DoNotOptimize(seen);
  }
  state.counters["visible"] = static_cast<double>(seen);
}

}  // namespace

// Wall time is used because CPU time would leave out waits for the graphics card.
BENCHMARK(frameTime)->ArgNames({"quality", "meshes"})->Args({0, 300})->Args({2, 300})->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(cullThousand)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
