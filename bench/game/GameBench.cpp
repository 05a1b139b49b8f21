// The cost of one physics step of the game's real bike ("Bike0"), N of them
// riding (full throttle, a gentle weave) on flat asphalt:
//   BM_GameBikes   one World frame of exactly one fixed step (0.02 s): the
//                  game's bike code, our physics layer and Bullet;
//   BM_LayerBikes  the same bodies stepped by our layer alone;
//   BM_BareBullet  the same bodies and joints copied to plain Bullet.
// Each reports milliseconds per step and microseconds per bike; the variants
// at 64 (and 256) bikes show what a few changes would save.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "bench/StepTiming.h"
#include "bench/game/BareCopy.h"
#include "bench/game/BikeField.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "engine/scene/World.h"
#include "game/motorcycle/fisicaandamoto.h"

namespace moto {
namespace {

// 7 s of the game's frames to get going (to about 90 km/h). They end on a
// straight stretch of the weave: the bare copy keeps the front wheel where
// the game last steered it, and a frozen turn would run the copy in ever
// tighter circles as it speeds up.
constexpr int kWarmUpFrames = 350;
// Then half a second in which the bare copy is checked against the layer;
// every benchmark rides it, so that all of them time the same stretch.
constexpr int kCheckSteps = 25;
// Then 10 s timed (to about 125 km/h; above about 119 km/h the wheels'
// continuous detection sweeps on every sub-step).
constexpr int kTimedSteps = 500;

void report(benchmark::State& state, size_t bikes, double seconds) { bench::report(state, bikes, seconds, "bike"); }
using bench::timed;

void warmUp(BikeField& field) {
  for (int i = 0; i < kWarmUpFrames; ++i) field.frame();
}

// The game as it rides: World frames with the game's bike code.
void BM_GameBikes(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  BikeField field(n);
  warmUp(field);
  for (int i = 0; i < kCheckSteps; ++i) field.frame();
  field.resetSplit();
  double seconds = timed(state, [&] { field.frame(); });
  report(state, n, seconds);
  const BikeField::Split& s = field.split();
  double frames = static_cast<double>(s.frames);
  state.counters["fixed_update_ms"] = s.fixedUpdate * 1e3 / frames;
  state.counters["physics_ms"] = s.physics * 1e3 / frames;
  state.counters["rest_ms"] = s.rest * 1e3 / frames;
  state.counters["km_h"] = field.meanSpeed() * 3.6f;
  if (std::string why = field.check(); !why.empty()) state.SkipWithError(why.c_str());
}

// Without the game's bike code, the bikes are driven by the game's drive,
// rear-wheel torque and downforce (the same curve against the gear progress)
// and nothing else: no steering, no imposed lean, no centre-of-mass shift, no
// side grip, no ray casts. The drive pushes at the centre of mass: without
// the game's forward shift of the centre of mass, the game's drive point
// under the rear axle would lift the front wheel.
struct Push {
  Vector3 force, rearTorque;
};
Push drive(const game::EngineSettings& es, const Vector3& velocity, const Quaternion& rotation) {
  float speed = velocity.magnitude();
  float progress = game::fisicaandamoto::GearFor(speed, es.numOfGears).second;
  return {rotation * Vector3::forward() * es.accelerationCurve(progress) + Vector3::down() * (0.3f * speed * speed),
          rotation * Vector3::right() * es.torque};
}

// Pushes the field's bikes through the layer as above.
void pushThroughLayer(BikeField& field) {
  for (game::fisicaandamoto* b : field.bikes()) {
    Push p = drive(b->engineSettings, b->rb->velocity(), b->rb->rotation());
    b->rb->addForce(p.force);
    b->rWheelRb->addTorque(p.rearTorque);
  }
}

// A warmed-up field's bodies stepped by our layer alone (PhysicsWorld::step,
// no World frame, no game code), driven as above.
void BM_LayerBikes(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  BikeField field(n);
  warmUp(field);
  PhysicsWorld& physics = field.physics();
  const float dt = field.world().time().fixedDeltaTime();
  for (int i = 0; i < kCheckSteps; ++i) {
    pushThroughLayer(field);
    physics.step(dt);
  }
  report(state, n, timed(state, [&] {
           pushThroughLayer(field);
           physics.step(dt);
         }));
  state.counters["km_h"] = field.meanSpeed() * 3.6f;
  if (std::string why = field.check(); !why.empty()) state.SkipWithError(why.c_str());
}


// A warmed-up field's bodies copied to plain Bullet, driven as above.
struct BareField {
  struct Bike {
    size_t frame, rear;
    const game::fisicaandamoto* controller;
  };
  BareBulletCopy copy;
  std::vector<Bike> bikes;

  explicit BareField(BikeField& field) : copy(field.physics()) {
    for (const game::fisicaandamoto* b : field.bikes())
      bikes.push_back({copy.bodyIndex(*b->rb), copy.bodyIndex(*b->rWheelRb), b});
  }
  void step() {
    for (const Bike& b : bikes) {
      Push p = drive(b.controller->engineSettings, copy.velocity(b.frame), copy.rotation(b.frame));
      copy.addForce(b.frame, p.force);
      copy.addTorque(b.rear, p.rearTorque);
    }
    copy.step();
  }
  std::string check() const {
    if (!copy.error().empty()) return "copy: " + copy.error();
    for (size_t i = 0; i < bikes.size(); ++i) {
      const Bike& b = bikes[i];
      if (b.frame == BareBulletCopy::npos || b.rear == BareBulletCopy::npos) return "bike " + std::to_string(i) + " was not copied";
      float speed = copy.velocity(b.frame).magnitude();
      if (speed < 5) return "bare bike " + std::to_string(i) + " rides at only " + std::to_string(speed) + " m/s";
      Vector3 up = copy.rotation(b.frame) * Vector3::up();
      if (up.y < 0.85f) return "bare bike " + std::to_string(i) + " is tipped over";
    }
    return {};
  }
  float meanSpeed() const {
    float sum = 0;
    for (const Bike& b : bikes) sum += copy.velocity(b.frame).magnitude();
    return bikes.empty() ? 0 : sum / static_cast<float>(bikes.size());
  }
};

// Whether the copy rides as the layer does: both take the same steps from
// the same state (half a second), and then every body of the copy must be
// where the layer's is (they part by millimetres: the layer picks static or
// dynamic friction per contact and applies drag once a step). Empty, or the
// body that strayed.
std::string followsTheLayer(BikeField& field, BareField& bare, int steps) {
  PhysicsWorld& physics = field.physics();
  const float dt = field.world().time().fixedDeltaTime();
  for (int i = 0; i < steps; ++i) {
    pushThroughLayer(field);
    physics.step(dt);
    bare.step();
  }
  for (Rigidbody* rb : field.world().findObjectsOfType<Rigidbody>()) {
    size_t k = bare.copy.bodyIndex(*rb);
    if (k == BareBulletCopy::npos) return rb->gameObject().name() + " was not copied";
    float dp = Vector3::distance(bare.copy.centerOfMass(k), rb->worldCenterOfMass());
    // Along the ground: a wheel's vertical speed jitters on its contact.
    Vector3 v = bare.copy.velocity(k) - rb->velocity();
    float dv = Vector3(v.x, 0, v.z).magnitude();
    if (dp > 0.02f || dv > 0.1f)
      return "the copy of " + rb->gameObject().name() + " strayed " + std::to_string(dp) + " m, " + std::to_string(dv) +
             " m/s from the layer's";
  }
  return {};
}

template <class Tune>
void bare(benchmark::State& state, Tune&& tune) {
  const size_t n = static_cast<size_t>(state.range(0));
  BikeField field(n);
  warmUp(field);
  if (BikeField::weave(field.world().time().frameTime()) != 0) state.SkipWithError("the warm-up ends in a turn");
  BareField bare(field);
  if (std::string why = followsTheLayer(field, bare, kCheckSteps); !why.empty()) state.SkipWithError(why.c_str());
  tune(bare.copy);
  report(state, n, timed(state, [&] { bare.step(); }));
  state.counters["km_h"] = bare.meanSpeed() * 3.6f;
  if (std::string why = bare.check(); !why.empty()) state.SkipWithError(why.c_str());
}

void BM_BareBullet(benchmark::State& state) {
  bare(state, [](BareBulletCopy&) {});
}

// What two Bullet settings would save (64 bikes only): two sub-steps a step
// instead of the game's four, and a broadphase that stretches each moving
// body's box ahead of it (by half its size), so that fast bodies leave their
// boxes, and the tree is rebuilt around them, less often.
void BM_BareBulletTwoSubsteps(benchmark::State& state) {
  bare(state, [](BareBulletCopy& c) { c.setSubsteps(2); });
}
void BM_BareBulletPredictiveBroadphase(benchmark::State& state) {
  bare(state, [](BareBulletCopy& c) { static_cast<btDbvtBroadphase*>(c.bullet().getBroadphase())->m_prediction = 1; });
}

// The game (or our layer alone) and the bare copy in turns, one step each,
// timed apart: on a shared machine whatever slows one run slows the other
// as much, so the ratio of the two holds steadier than that of separate
// benchmarks (each now starts its step with the caches the other left).
void against(benchmark::State& state, bool wholeGame) {
  const size_t n = static_cast<size_t>(state.range(0));
  BikeField field(n);
  warmUp(field);
  if (BikeField::weave(field.world().time().frameTime()) != 0) state.SkipWithError("the warm-up ends in a turn");
  BareField bare(field);
  PhysicsWorld& physics = field.physics();
  const float dt = field.world().time().fixedDeltaTime();
  if (!wholeGame) {
    if (std::string why = followsTheLayer(field, bare, kCheckSteps); !why.empty()) state.SkipWithError(why.c_str());
  } else {
    // The game's code expects its own frames: the check is left to the other benchmarks.
    for (int i = 0; i < kCheckSteps; ++i) {
      field.frame();
      bare.step();
    }
  }
  using Clock = std::chrono::steady_clock;
  Clock::duration ours{}, theirs{};
  for (auto _ : state) {
    Clock::time_point a = Clock::now();
    if (wholeGame) {
      field.frame();
    } else {
      pushThroughLayer(field);
      physics.step(dt);
    }
    Clock::time_point b = Clock::now();
    bare.step();
    ours += b - a;
    theirs += Clock::now() - b;
  }
  const double steps = static_cast<double>(state.iterations());
  const double o = std::chrono::duration<double>(ours).count(), t = std::chrono::duration<double>(theirs).count();
  state.counters[wholeGame ? "game_ms" : "layer_ms"] = o * 1e3 / steps;
  state.counters["bare_ms"] = t * 1e3 / steps;
  state.counters["over_bare_pct"] = t > 0 ? (o / t - 1) * 100 : 0;
  if (std::string why = field.check(); !why.empty()) state.SkipWithError(why.c_str());
  if (std::string why = bare.check(); !why.empty()) state.SkipWithError(why.c_str());
}

void BM_GameAgainstBare(benchmark::State& state) { against(state, true); }
void BM_LayerAgainstBare(benchmark::State& state) { against(state, false); }

// Besides the mean and median of repetitions, their minimum: on a shared
// machine other work only ever adds time, so the fastest run is the
// steadiest figure of the step's own cost.
double fastest(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

#define TIMED ->Iterations(kTimedSteps)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest)
#define BIKE_COUNTS ->Arg(1)->Arg(16)->Arg(64)->Arg(256) TIMED
BENCHMARK(BM_GameBikes) BIKE_COUNTS;
BENCHMARK(BM_LayerBikes) BIKE_COUNTS;
BENCHMARK(BM_BareBullet) BIKE_COUNTS;
BENCHMARK(BM_BareBulletTwoSubsteps)->Arg(64) TIMED;
BENCHMARK(BM_BareBulletPredictiveBroadphase)->Arg(64) TIMED;
BENCHMARK(BM_GameAgainstBare) BIKE_COUNTS;
BENCHMARK(BM_LayerAgainstBare) BIKE_COUNTS;

}  // namespace
}  // namespace moto

BENCHMARK_MAIN();
