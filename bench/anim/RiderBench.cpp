// The rider's cost: 16 riders animated with their rigs, and one ragdoll
// tumbling under our physics layer against the same bodies and joints on
// plain Bullet, timed in turns in one run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "bench/game/BareCopy.h"
#include "engine/EngineComponents.h"
#include "engine/anim/AnimationSystem.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "engine/scene/World.h"
#include "game/GameComponents.h"

namespace moto {
namespace {

std::shared_ptr<ComponentRegistry> registry() {
  static auto r = [] {
    auto reg = std::make_shared<ComponentRegistry>();
    registerEngineComponents(*reg);
    registerGameComponents(*reg);
    return reg;
  }();
  return r;
}

std::unique_ptr<World> world() {
  WorldOptions o;
  o.registry = registry();
  o.consoleLog = false;
  auto w = std::make_unique<World>(o);
  w->loadSceneNow("Empty");
  return w;
}

// Animators and rigs of 16 riders: what the Animate phase costs a frame.
void BM_SixteenRiders(benchmark::State& state) {
  auto w = world();
  for (int i = 0; i < 16; ++i) w->instantiate("Rider", {static_cast<float>(i) * 2, 1, 0});
  for (int i = 0; i < 10; ++i) w->frame(1.0f / 60);
  AnimationSystem& anim = w->get<AnimationSystem>();
  for (auto _ : state) {
    anim.animate(1.0f / 60);
    anim.applyRigs();
  }
  state.counters["riders"] = static_cast<double>(anim.rigBuilders().size());
  state.SetItemsProcessed(state.iterations());
}

// One ragdoll dropped on the ground: a physics step of our layer (with the
// followers driving the joints each frame) against the same bodies on Bullet.
void BM_RagdollAgainstBare(benchmark::State& state) {
  auto w = world();
  GameObject* ground = w->createObject("Ground");
  ground->transform().setPosition({0, -0.5f, 0});
  ground->addComponent<BoxCollider>()->setSize({100, 1, 100});
  w->instantiate("RiderRagdoll", {0, 1.5f, 0}, Quaternion::euler(30, 0, 10));
  w->frame(0.02f);
  w->frame(0.02f);
  BareBulletCopy bare(w->get<PhysicsWorld>());
  double ours = 0, theirs = 0;
  const int turns = 25;
  for (auto _ : state) {
    auto a = std::chrono::steady_clock::now();
    for (int i = 0; i < turns; ++i) w->frame(0.02f);
    auto b = std::chrono::steady_clock::now();
    for (int i = 0; i < turns; ++i) bare.step();
    auto c = std::chrono::steady_clock::now();
    ours += std::chrono::duration<double>(b - a).count();
    theirs += std::chrono::duration<double>(c - b).count();
  }
  const double steps = static_cast<double>(state.iterations()) * turns;
  state.counters["ours_us"] = ours * 1e6 / steps;
  state.counters["bare_us"] = theirs * 1e6 / steps;
  state.counters["over_bare"] = theirs > 0 ? ours / theirs - 1 : 0;
  state.counters["bodies"] = static_cast<double>(bare.bodyCount());
  state.counters["joints"] = static_cast<double>(bare.jointCount());
}

BENCHMARK(BM_SixteenRiders)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RagdollAgainstBare)->Iterations(40)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace moto

BENCHMARK_MAIN();
