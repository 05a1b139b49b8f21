// Steps N bike-like rigs (a 150 kg box frame, two 10 kg sphere wheels on
// six-axis joints, rolling at 10 m/s on flat ground, 0.02 s steps) on bare
// Bullet and through the engine's physics layer. Reports milliseconds per
// step and microseconds per rig.
#include <benchmark/benchmark.h>

#include "bench/StepTiming.h"
#include "bench/physics/BikeRig.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/ConfigurableJoint.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "engine/scene/World.h"

namespace moto {
namespace {

constexpr Vector3 kRolling{0, 0, 10};
constexpr int kWarmUpSteps = 25;  // settled on their wheels before timing
constexpr int kTimedSteps = 1500;

void report(benchmark::State& state, size_t rigs, double seconds) { bench::report(state, rigs, seconds, "rig"); }
using bench::timed;

void BM_BareBullet(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  BikeRigParams params;
  BareBulletRigs rigs(params);
  for (size_t i = 0; i < n; ++i) rigs.addRig(rigSlot(i, params), kRolling);
  for (int i = 0; i < kWarmUpSteps; ++i) rigs.step();
  report(state, n, timed(state, [&] { rigs.step(); }));
}

struct LayerScene {
  WorldOptions options() {
    WorldOptions o;
    o.consoleLog = false;
    return o;
  }
  World world{options()};
  PhysicsWorld& physics = world.get<PhysicsWorld>();
  std::vector<GameObject*> frames;
  LayerScene(size_t n, const BikeRigParams& params) {
    physics.setAutoSimulation(false);
    GameObject* ground = world.createObject("Ground");
    ground->transform().setPosition({0, -1, 0});
    ground->addComponent<BoxCollider>()->setSize({4000, 2, 4000});
    for (size_t i = 0; i < n; ++i) frames.push_back(buildLayerRig(world, params, rigSlot(i, params), kRolling));
    world.frame(0);  // components start
    for (int i = 0; i < kWarmUpSteps; ++i) physics.step(params.step);
  }
};

void BM_EngineLayer(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  BikeRigParams params;
  LayerScene scene(n, params);
  report(state, n, timed(state, [&] { scene.physics.step(params.step); }));
}

// As the game's bike drives its bodies: every step it sets the frame's centre
// of mass (alternating between two close values: a change every step, the
// costly case, without changing how the rig rolls) and re-sets the
// front wheel joint's axis.
void BM_EngineLayerWithBikeCalls(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  BikeRigParams params;
  LayerScene scene(n, params);
  std::vector<Rigidbody*> bodies;
  std::vector<ConfigurableJoint*> frontJoints;
  for (GameObject* f : scene.frames) {
    bodies.push_back(f->getComponent<Rigidbody>());
    frontJoints.push_back(f->transform().find("FrontWheel")->gameObject().getComponent<ConfigurableJoint>());
  }
  int tick = 0;
  report(state, n, timed(state, [&] {
           Vector3 com{0, -0.1f, (tick++ & 1) ? 0.05f : 0.0f};
           for (size_t i = 0; i < n; ++i) {
             bodies[i]->setCenterOfMass(com);
             frontJoints[i]->setAxis({1, 0, 0});
           }
           scene.physics.step(params.step);
         }));
}

// A fixed 30 s of rolling (300 m) per run, so every run times rigs on the
// ground rather than rigs that have rolled off its edge.
#define RIG_COUNTS ->Arg(1)->Arg(16)->Arg(64)->Arg(256)->Iterations(kTimedSteps)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_BareBullet) RIG_COUNTS;
BENCHMARK(BM_EngineLayer) RIG_COUNTS;
BENCHMARK(BM_EngineLayerWithBikeCalls) RIG_COUNTS;

}  // namespace
}  // namespace moto

BENCHMARK_MAIN();
