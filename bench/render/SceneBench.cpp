// The game's own scenes in a 1280x720 window: a frame of the city against a
// frame of the test track, measured in the same run, at quality 0 and 2, with
// the bike standing at its start and the chase camera behind it; and the most
// draw calls the city costs seen from any of its streets. Run it with a
// display (or under xvfb-run).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include "apps/citygen/CityLayout.h"
#include "bench/GameWorld.h"
#include "engine/platform/Preferences.h"
#include "engine/platform/Window.h"
#include "engine/render/Camera.h"
#include "engine/render/Renderer.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Transform.h"
#include "engine/scene/World.h"

using namespace moto;

namespace {

const char* kScenes[] = {"TestTrack", "City"};

struct Rig {
  std::unique_ptr<World> world;
  std::unique_ptr<Window> window;
  std::string error;

  bool open(const std::string& scene, int quality) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    world = std::make_unique<World>(bench::gameWorldOptions());
    WindowOptions wo;
    wo.vsync = false;
    wo.qualityLevel = quality;
    wo.title = "motogame scene bench";
    // Under Xvfb a window opened right after others closed is now and then
    // refused: a second try gets it.
    for (int attempt = 0; attempt < 3 && !window; ++attempt) window = openWindow(*world, wo, error);
    if (!window) return false;
    // Offline: the ride hosts itself on loopback (the preferences stay in memory).
    world->get<Preferences>().setInt("Mode", 2);
    if (!world->loadSceneNow(scene)) {
      error = "can't load " + scene;
      return false;
    }
    if (const char* shot = std::getenv("MOTO_BENCH_SHOT"))
      window->setScreenshotPath(std::string(shot) + "-" + scene + "-q" + std::to_string(quality) + ".png");
    return true;
  }
  void frame() {
    window->beginFrame();
    world->frame(1.0f / 60);
    window->endFrame();
  }
};

void counters(benchmark::State& state, World& world) {
  const RenderStats& s = world.get<Renderer>().stats();
  state.counters["drawCalls"] = static_cast<double>(s.drawCalls);
  state.counters["shadowDrawCalls"] = static_cast<double>(s.shadowDrawCalls);
  state.counters["triangles"] = static_cast<double>(s.triangles);
  state.counters["visible"] = static_cast<double>(s.visibleRenderers);
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void sceneFrame(benchmark::State& state) {
  Rig rig;
  if (!rig.open(kScenes[state.range(0)], static_cast<int>(state.range(1)))) {
    state.SkipWithError(rig.error.c_str());
    return;
  }
  for (int i = 0; i < 60; ++i) rig.frame();  // the bike settles, the camera closes in, uploads done
  for (auto _ : state) rig.frame();
  counters(state, *rig.world);
  state.SetLabel(kScenes[state.range(0)]);
  if (!rig.world->log().errors().empty()) state.SkipWithError(rig.world->log().errors().front().c_str());
}

// A camera at rider height in the right-hand lane of every street segment,
// looking along it both ways: the most draw calls (and the frame time of the
// worst view) over all of them.
void cityStreets(benchmark::State& state) {
  Rig rig;
  if (!rig.open("City", static_cast<int>(state.range(0)))) {
    state.SkipWithError(rig.error.c_str());
    return;
  }
  std::ifstream in(std::string(MOTOGAME_CONTENT_DIR) + "/city/layout.json");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  citygen::Layout layout = citygen::Layout::parse(text);
  World& w = *rig.world;
  GameObject* main = w.find("Main Camera");
  if (main) main->setActive(false);
  GameObject* eye = w.createObject("Street Camera");
  eye->setTag("MainCamera");
  auto* cam = eye->addComponent<Camera>();
  cam->farClipPlane = main ? main->getComponent<Camera>()->farClipPlane : 1000;
  cam->sizeCulling = main ? main->getComponent<Camera>()->sizeCulling : 0;
  struct View {
    Vector3 at;
    float yaw;
  };
  std::vector<View> views;
  for (const citygen::Segment& s : layout.segments())
    for (float dir : {1.0f, -1.0f}) {
      const float mid = (s.from + s.to) * 0.5f, lane = dir * layout.laneWidth * 0.5f;
      if (s.alongZ)
        views.push_back({{s.centre + lane, 2.2f, mid}, dir > 0 ? 0.0f : 180.0f});
      else
        views.push_back({{mid, 2.2f, s.centre - lane}, dir > 0 ? 90.0f : 270.0f});
    }
  for (int i = 0; i < 30; ++i) rig.frame();
  int most = 0, mostShadow = 0;
  size_t worst = 0;
  for (size_t i = 0; i < views.size(); ++i) {
    eye->transform().setPosition(views[i].at);
    eye->transform().setEulerAngles({6, views[i].yaw, 0});
    rig.frame();
    const RenderStats& s = w.get<Renderer>().stats();
    if (s.drawCalls > most) most = s.drawCalls, worst = i;
    mostShadow = std::max(mostShadow, s.shadowDrawCalls);
  }
  eye->transform().setPosition(views[worst].at);
  eye->transform().setEulerAngles({6, views[worst].yaw, 0});
  for (auto _ : state) rig.frame();
  counters(state, w);
  state.counters["views"] = static_cast<double>(views.size());
  state.counters["mostDrawCalls"] = most;
  state.counters["mostShadowDrawCalls"] = mostShadow;
}


// The two scenes in turns, a frame of each, so that both see the same load of
// a shared machine: the goal is about `over_track` (city frame / track frame).
void cityAgainstTrack(benchmark::State& state) {
  Rig track, city;
  const int q = static_cast<int>(state.range(0));
  if (!track.open("TestTrack", q) || !city.open("City", q)) {
    state.SkipWithError((track.error + city.error).c_str());
    return;
  }
  for (int i = 0; i < 60; ++i) {
    track.frame();
    city.frame();
  }
  double trackS = 0, cityS = 0;
  using clock = std::chrono::steady_clock;
  for (auto _ : state) {
    auto t0 = clock::now();
    track.frame();
    auto t1 = clock::now();
    city.frame();
    auto t2 = clock::now();
    trackS += std::chrono::duration<double>(t1 - t0).count();
    cityS += std::chrono::duration<double>(t2 - t1).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["track_ms"] = trackS / n * 1000;
  state.counters["city_ms"] = cityS / n * 1000;
  state.counters["over_track"] = cityS / std::max(trackS, 1e-9);
  state.counters["city_drawCalls"] = city.world->get<Renderer>().stats().drawCalls;
  state.counters["track_drawCalls"] = track.world->get<Renderer>().stats().drawCalls;
}

}  // namespace

BENCHMARK(cityAgainstTrack)->ArgNames({"quality"})->Arg(2)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(sceneFrame)
    ->ArgNames({"scene", "quality"})
    ->Args({0, 0})->Args({1, 0})->Args({0, 2})->Args({1, 2})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(cityStreets)->ArgNames({"quality"})->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);
