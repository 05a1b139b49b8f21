// What spawning and removing one bike costs, in a World that already holds
// 0, 100 or 400 of them: World::instantiate("Bike0") (template to woken
// objects, physics bodies and joints included), and World::destroyImmediate
// of that bike (hooks, physics teardown, unlinking), which the end of a frame
// does for each destroyed object. Timed in this thread's CPU time.
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <memory>
#include <stdexcept>

#include "bench/GameWorld.h"
#include "engine/scene/ContentLibrary.h"
#include "engine/scene/World.h"

namespace moto {
namespace {

Vector3 slot(size_t i) { return {static_cast<float>(i % 20) * 12.0f, 0.4f, static_cast<float>(i / 20) * 12.0f}; }

// A World on the empty scene with `bikes` started bikes.
std::unique_ptr<World> field(size_t bikes) {
  auto w = std::make_unique<World>(bench::gameWorldOptions());
  w->loadSceneNow("Empty");
  for (size_t i = 0; i < bikes; ++i)
    if (!w->instantiate("Bike0", slot(i))) throw std::runtime_error("Bike0 did not load: " + w->log().errors().back());
  w->frame(0.02f);
  return w;
}

// This thread's CPU time: on a shared machine, wall time also counts the
// moments another process had the core.
struct Clock {
  using duration = std::chrono::nanoseconds;
  static std::chrono::time_point<Clock, duration> now() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::time_point<Clock, duration>(duration(t.tv_sec * 1000000000LL + t.tv_nsec));
  }
};

void BM_InstantiateBike0(benchmark::State& state) {
  auto w = field(static_cast<size_t>(state.range(0)));
  const Vector3 at = slot(1000);
  for (auto _ : state) {
    auto t0 = Clock::now();
    GameObject* g = w->instantiate("Bike0", at);
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(g);
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    w->destroyImmediate(g);
  }
}

// The baseline: the same bike read from its JSON on every spawn, as before
// templates were compiled.
void BM_InstantiateBike0FromJson(benchmark::State& state) {
  auto w = field(static_cast<size_t>(state.range(0)));
  const Vector3 at = slot(1000);
  for (auto _ : state) {
    auto t0 = Clock::now();
    GameObject* g = w->content().readTemplate(*w, "Bike0", nullptr);
    g->transform().setPositionAndRotation(at, {});
    w->wake(g);
    auto t1 = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    w->destroyImmediate(g);
  }
}

void BM_DestroyBike0(benchmark::State& state) {
  auto w = field(static_cast<size_t>(state.range(0)));
  const Vector3 at = slot(1000);
  for (auto _ : state) {
    GameObject* g = w->instantiate("Bike0", at);
    auto t0 = Clock::now();
    w->destroyImmediate(g);
    auto t1 = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
}

BENCHMARK(BM_InstantiateBike0)->Arg(0)->Arg(100)->Arg(400)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InstantiateBike0FromJson)->Arg(0)->Arg(100)->Arg(400)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DestroyBike0)->Arg(0)->Arg(100)->Arg(400)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace moto

BENCHMARK_MAIN();
