// What the systems every World makes cost while nothing uses them: making and
// destroying a World, and a frame of one with nothing in it (no scene loaded),
// for a bare World (no systems: the baseline), one with the engine's systems
// and a game World (the engine's, the networked layer's and the ad SDK's), in
// one run. Then each of the game World's systems on its own: what making it
// and destroying it costs, and what it adds to the empty frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <type_traits>
#include <typeindex>
#include <vector>

#include "adsdk/AppStateEventNotifier.h"
#include "adsdk/MobileAds.h"
#include "bench/GameWorld.h"
#include "engine/EngineComponents.h"
#include "engine/anim/AnimationSystem.h"
#include "engine/audio/AudioEngine.h"
#include "engine/audio/AudioMixer.h"
#include "engine/input/Input.h"
#include "engine/input/Screen.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/platform/Preferences.h"
#include "engine/platform/RunReport.h"
#include "engine/render/Renderer.h"
#include "engine/scene/World.h"
#include "engine/ui/UiSystem.h"
#include "net/NetworkManager.h"

namespace moto {
namespace {

using Clock = std::chrono::steady_clock;
constexpr float kDt = 1.0f / 60;

std::shared_ptr<const ComponentRegistry> engineRegistry() {
  static const std::shared_ptr<const ComponentRegistry> reg = [] {
    auto r = std::make_shared<ComponentRegistry>();
    registerEngineComponents(*r);
    return r;
  }();
  return reg;
}

// 0: a bare World, 1: the engine's systems, 2: the game's.
WorldOptions optionsFor(int64_t kind) {
  WorldOptions o = bench::gameWorldOptions();
  o.registry = kind == 0 ? nullptr : kind == 1 ? engineRegistry() : bench::gameRegistry();
  return o;
}
const char* kKinds[] = {"bare", "engine", "game"};

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Times `make` then `destroy` each iteration, each counted apart (make_us,
// destroy_us), the iteration their sum.
template <class Make, class Destroy>
void timeMakeAndDestroy(benchmark::State& state, Make make, Destroy destroy) {
  double made = 0, destroyed = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    make();
    auto t1 = Clock::now();
    destroy();
    auto t2 = Clock::now();
    made += seconds(t0, t1);
    destroyed += seconds(t1, t2);
    state.SetIterationTime(seconds(t0, t2));
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["make_us"] = made * 1e6 / n;
  state.counters["destroy_us"] = destroyed * 1e6 / n;
}

void BM_MakeAndDestroyWorld(benchmark::State& state) {
  const WorldOptions o = optionsFor(state.range(0));
  std::unique_ptr<World> w;
  timeMakeAndDestroy(state, [&] { w = std::make_unique<World>(o); }, [&] { w.reset(); });
  state.SetLabel(kKinds[state.range(0)]);
}

void BM_EmptyFrame(benchmark::State& state) {
  World w(optionsFor(state.range(0)));
  for (int i = 0; i < 10; ++i) w.frame(kDt);
  for (auto _ : state) w.frame(kDt);
  state.SetLabel(kKinds[state.range(0)]);
}

// The game World's systems, in the order its registry lists them (checked).
template <class... T>
struct SystemList {
  static constexpr size_t size = sizeof...(T);
  static std::vector<std::type_index> types() { return {std::type_index(typeid(T))...}; }
  // Makes system i on a World, as the World's set-up does.
  static void make(World& w, size_t i) {
    size_t k = 0;
    ((k++ == i ? (void)w.get<T>() : (void)0), ...);
  }
  // Makes system i again in place of the one there (or of a destroyed one).
  static void remake(World& w, size_t i) {
    size_t k = 0;
    ((k++ == i ? (void)w.set<T>(makeOne<T>(w)) : (void)0), ...);
  }
  // Destroys system i (its hooks go with it), as the World's teardown does.
  static void destroy(World& w, size_t i) {
    size_t k = 0;
    ((k++ == i ? (void)w.set<T>(std::unique_ptr<T>()) : (void)0), ...);
  }
  template <class U>
  static std::unique_ptr<U> makeOne(World& w) {
    if constexpr (std::is_constructible_v<U, World&>) return std::make_unique<U>(w);
    else return std::make_unique<U>();
  }
};
using GameSystems = SystemList<Preferences, Input, Screen, PhysicsWorld, AnimationSystem, AudioMixer, AudioEngine,
                               Renderer, UiSystem, RunReport, net::NetworkManager, ads::AppStateEventNotifier,
                               ads::MobileAds>;
const char* kSystemNames[] = {"Preferences", "Input",    "Screen",    "PhysicsWorld",          "AnimationSystem",
                              "AudioMixer",  "AudioEngine", "Renderer", "UiSystem", "RunReport",
                              "NetworkManager", "AppStateEventNotifier", "MobileAds"};
static_assert(std::size(kSystemNames) == GameSystems::size);

bool listMatchesRegistry(benchmark::State& state) {
  std::vector<std::type_index> listed;
  for (auto& s : bench::gameRegistry()->systems()) listed.push_back(s.type);
  if (listed == GameSystems::types()) return true;
  state.SkipWithError("the game's systems are not the ones this benchmark lists: update GameSystems");
  return false;
}

// A game World with only its first `keep` systems: the later ones destroyed,
// newest first, as teardown does (a system uses only those listed before it).
std::unique_ptr<World> gameWorldWithFirst(size_t keep) {
  auto w = std::make_unique<World>(bench::gameWorldOptions());
  for (size_t i = GameSystems::size; i-- > keep;) GameSystems::destroy(*w, i);
  for (int f = 0; f < 10; ++f) w->frame(kDt);
  return w;
}

// System i made on a World that holds those before it (as the World's set-up
// makes them, in order), then destroyed (as teardown does, newest first).
void BM_GameSystemMakeAndDestroy(benchmark::State& state) {
  if (!listMatchesRegistry(state)) return;
  const size_t i = static_cast<size_t>(state.range(0));
  WorldOptions o = bench::gameWorldOptions();
  o.registry = nullptr;  // the systems are made by hand
  World w(o);
  for (size_t k = 0; k < i; ++k) GameSystems::make(w, k);
  GameSystems::make(w, i);
  GameSystems::destroy(w, i);
  timeMakeAndDestroy(state, [&] { GameSystems::remake(w, i); }, [&] { GameSystems::destroy(w, i); });
  state.SetLabel(kSystemNames[i]);
}

// The empty frame of a game World with its systems up to i against one with
// those before i, in turns of 100 frames so that both see the same load; the
// time is 100 frames of the first, `frame_us` one of them, `adds_us` what
// system i adds to it.
void BM_GameSystemFrame(benchmark::State& state) {
  if (!listMatchesRegistry(state)) return;
  const size_t i = static_cast<size_t>(state.range(0));
  auto with = gameWorldWithFirst(i + 1), without = gameWorldWithFirst(i);
  double frameWith = 0, frameWithout = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (int f = 0; f < 100; ++f) with->frame(kDt);
    auto t1 = Clock::now();
    for (int f = 0; f < 100; ++f) without->frame(kDt);
    auto t2 = Clock::now();
    frameWith += seconds(t0, t1);
    frameWithout += seconds(t1, t2);
    state.SetIterationTime(seconds(t0, t1));
  }
  const double frames = 100.0 * static_cast<double>(state.iterations());
  state.counters["frame_us"] = frameWith * 1e6 / frames;
  state.counters["adds_us"] = (frameWith - frameWithout) * 1e6 / frames;
  state.SetLabel(kSystemNames[i]);
}

BENCHMARK(BM_MakeAndDestroyWorld)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EmptyFrame)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GameSystemMakeAndDestroy)
    ->DenseRange(0, static_cast<int>(GameSystems::size) - 1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GameSystemFrame)
    ->DenseRange(0, static_cast<int>(GameSystems::size) - 1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace moto

BENCHMARK_MAIN();
