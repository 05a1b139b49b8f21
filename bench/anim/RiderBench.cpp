// The rider's cost: 16 riders animated with their rigs, and one ragdoll
// tumbling under our physics layer against the same bodies and joints on
// plain Bullet, timed in turns in one run.
#include <benchmark/benchmark.h>

#include <btBulletDynamicsCommon.h>
#include <time.h>

#include <chrono>
#include <memory>

#include "bench/GameWorld.h"
#include "bench/game/BareCopy.h"
#include "engine/anim/AnimationSystem.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/PhysicsInternal.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "engine/scene/World.h"

namespace moto {
namespace {

std::unique_ptr<World> world() {
  auto w = std::make_unique<World>(bench::gameWorldOptions());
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

// The thread's own CPU time in seconds: what a step costs, without the time
// the scheduler gave to other work on a shared machine.
double cpuNow() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Manifolds holding a contact, and contacts, in a Bullet world now.
void countContacts(btDynamicsWorld& d, double& manifolds, double& contacts) {
  btDispatcher& disp = *d.getDispatcher();
  for (int i = 0; i < disp.getNumManifolds(); ++i)
    if (int n = disp.getManifoldByIndexInternal(i)->getNumContacts(); n > 0) {
      manifolds += 1;
      contacts += n;
    }
}

// One ragdoll thrown on the ground: a World frame (our physics layer, the
// followers re-aiming the joints' drives, the animated copy's animator) against
// the same bodies and joints on plain Bullet. Turns of 25 steps each: the copy
// is first put where the ragdoll is (poses, velocities, the drives' springs as
// the layer set them), then it steps 25 times, then the World does the same 25
// from the same state; so both time the same stretch of motion under the same
// load of the machine. The first 150 frames (3 s: the fall, the tumble and the
// settling) are timed like the rest.
void BM_RagdollAgainstBare(benchmark::State& state) {
  auto w = world();
  GameObject* ground = w->createObject("Ground");
  ground->transform().setPosition({0, -0.5f, 0});
  ground->addComponent<BoxCollider>()->setSize({100, 1, 100});
  w->instantiate("RiderRagdoll", {0, 1.5f, 0}, Quaternion::euler(30, 0, 10));
  w->frame(0.02f);
  w->frame(0.02f);
  PhysicsWorld& physics = w->get<PhysicsWorld>();
  BareBulletCopy bare(physics);
  if (!bare.error().empty()) state.SkipWithError(bare.error().c_str());
  btDynamicsWorld& ours = *physics.impl().dynamics;
  double oursTime = 0, bareTime = 0;
  double oursManifolds = 0, oursContacts = 0, bareManifolds = 0, bareContacts = 0;
  const int turns = 25;
  for (auto _ : state) {
    bare.syncFrom();
    for (int i = 0; i < turns; ++i) {
      const double a = cpuNow();
      bare.step();
      bareTime += cpuNow() - a;
      countContacts(bare.bullet(), bareManifolds, bareContacts);
    }
    for (int i = 0; i < turns; ++i) {
      const double a = cpuNow();
      w->frame(0.02f);
      oursTime += cpuNow() - a;
      countContacts(ours, oursManifolds, oursContacts);
    }
  }
  const double steps = static_cast<double>(state.iterations()) * turns;
  state.counters["ours_us"] = oursTime * 1e6 / steps;
  state.counters["bare_us"] = bareTime * 1e6 / steps;
  state.counters["over_bare_pct"] = bareTime > 0 ? (oursTime / bareTime - 1) * 100 : 0;
  state.counters["bodies"] = static_cast<double>(bare.bodyCount());
  state.counters["joints"] = static_cast<double>(bare.jointCount());
  // The size of the problem each side solved: the same bodies in the same
  // motion should touch as often.
  state.counters["ours_contacts"] = oursContacts / steps;
  state.counters["bare_contacts"] = bareContacts / steps;
  state.counters["ours_manifolds"] = oursManifolds / steps;
  state.counters["bare_manifolds"] = bareManifolds / steps;
}

BENCHMARK(BM_SixteenRiders)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RagdollAgainstBare)->Iterations(40)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace moto

BENCHMARK_MAIN();
