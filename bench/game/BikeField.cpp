/*
 * Builds a headless world with a flat ground and a grid of bikes, then plays it one fixed step at
 * a time while timing the parts of each frame. The constructor registers phase hooks that only
 * stamp the clock; frame() writes the controls, runs the world and turns those stamps into the
 * running split. check() and meanSpeed() read the bikes' state afterwards, so a caller can tell
 * whether the timed ride was a valid one.
 */
#include "bench/game/BikeField.h"

#include <climits>
#include <cmath>
#include <stdexcept>

#include "bench/GameWorld.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/PhysicsMaterial.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "engine/scene/World.h"
#include "game/motorcycle/fisicaandamoto.h"
#include "game/motorcycle/giradirecao.h"

namespace moto {

namespace {

constexpr float kStep = 0.02f;
constexpr size_t kPerRow = 16;
constexpr float kLane = 16;    // metres between lanes
constexpr float kRow = 30;     // metres between rows; every other row sits half a lane over
// 30 m inside the limit that check() puts on z (kGroundHalf - 20 = 980), which leaves nearly the
// whole ground ahead of the bikes.
constexpr float kStartZ = -950;

}  // namespace

Vector3 BikeField::slot(size_t i) {
  const size_t row = i / kPerRow, lane = i % kPerRow;
  // Bike 17 is row 1, lane 1: x = (1 - 8) * 16 + 8 = -104 and z = -950 + 30 = -920.
  float x = (static_cast<float>(lane) - kPerRow / 2.0f) * kLane + (row % 2 ? kLane / 2 : 0);
  return {x, 0.33f, kStartZ + static_cast<float>(row) * kRow};
}

float BikeField::weave(double t) {
  // Half the time straight (where the throttle moves the centre of mass every
  // step), half a light turn to one side or the other; the heading swings
  // by a few degrees about the start heading.
  const float c = static_cast<float>(std::cos(t * 2 * kPi / 4.0));
  // The cutoff makes the steering jump between 0 and at least 0.125 in size; t = 0 gives 0.25, t =
  // 1 gives 0 and t = 2 gives -0.25.
  return std::fabs(c) > 0.5f ? 0.25f * c : 0.0f;
}

BikeField::BikeField(size_t bikes) {
  world_ = std::make_unique<World>(bench::gameWorldOptions());
  World& w = *world_;
  w.time().setFixedDeltaTime(kStep);

  GameObject* ground = w.createObject("Ground");
  ground->setTag("Ground");
  // The box is 1 m thick, so its centre at -0.5 puts the riding surface at y = 0, the height
  // check() measures from.
  ground->transform().setPosition({0, -0.5f, 0});
  auto* box = ground->addComponent<BoxCollider>();
  box->setSize({2 * kGroundHalf, 1, 2 * kGroundHalf});
  box->setSharedMaterial(w.assets().get<PhysicsMaterial>("Asphalt"));

  for (size_t i = 0; i < bikes; ++i) {
    GameObject* bike = w.instantiate("Bike0", slot(i));
    if (!bike) throw std::runtime_error("Bike0 can't be made: " + w.log().errors().back());
    // The controls are written by frame(); the mapper would overwrite them.
    bike->getComponent<game::giradirecao>()->setEnabled(false);
    bikes_.push_back(bike->getComponent<game::fisicaandamoto>());
  }

  // The hooks capture this, so the destructor removes them while world_ is still alive.
  hooks_.push_back(w.addPhaseHook(Phase::FrameBegin, "bench", [this] { begin_ = Clock::now(); }));
  hooks_.push_back(w.addPhaseHook(Phase::PhysicsBegin, "bench", [this] { fixedDone_ = Clock::now(); }));
  hooks_.push_back(w.addPhaseHook(Phase::FixedStepEnd, "bench", [this] { physicsDone_ = Clock::now(); }));
  if (!w.log().errors().empty()) throw std::runtime_error(w.log().errors().front());
}

BikeField::~BikeField() {
  for (int h : hooks_) world_->removePhaseHook(h);
}

PhysicsWorld& BikeField::physics() { return world_->get<PhysicsWorld>(); }

void BikeField::frame() {
  World& w = *world_;
  const float steer = weave(w.time().frameTime() + kStep);
  for (game::fisicaandamoto* b : bikes_) {
    b->customAccelerationAxis = 1;
    b->rawCustomAccelerationAxis = 2;  // the drive buttons' full value
    b->customSteerAxis = steer;
  }
  PhysicsWorld& p = physics();
  const uint64_t steps = p.stepCount();
  w.frame(kStep);
  const Clock::time_point end = Clock::now();
  // The split relies on one step per frame: with none, fixedDone_ and physicsDone_ would still
  // hold the previous frame's stamps, and with several, only the last step's would remain.
  if (p.stepCount() != steps + 1) ++framesWithoutOneStep_;
  split_.fixedUpdate += std::chrono::duration<double>(fixedDone_ - begin_).count();
  split_.physics += std::chrono::duration<double>(physicsDone_ - fixedDone_).count();
  split_.rest += std::chrono::duration<double>(end - physicsDone_).count();
  ++split_.frames;
}

std::string BikeField::check() const {
  if (framesWithoutOneStep_ > 0)
    return std::to_string(framesWithoutOneStep_) + " frames did not take exactly one physics step";
  if (!world_->log().errors().empty()) return "error: " + world_->log().errors().front();
  for (size_t i = 0; i < bikes_.size(); ++i) {
    const game::fisicaandamoto& b = *bikes_[i];
    Vector3 p = b.transform().position();
    Vector3 e = b.transform().eulerAngles();
    float speed = b.rb->velocity().magnitude();
    std::string who = "bike " + std::to_string(i) + " ";
    if (speed < 5) return who + "rides at only " + std::to_string(speed) + " m/s";
    // Wrapped first, so that a lean of 359 degrees counts as 1 degree and not as a fall.
    if (std::fabs(wrapAngle180(e.x)) > 30 || std::fabs(wrapAngle180(e.z)) > 30) return who + "is tipped over";
    if (p.y > 2 || p.y < 0) return who + "is off the ground";
    if (std::fabs(p.x) > kGroundHalf - 20 || std::fabs(p.z) > kGroundHalf - 20) return who + "reached the ground's edge";
    // Starting at i + 1 compares each pair once.
    for (size_t j = i + 1; j < bikes_.size(); ++j)
      if (Vector3::distance(p, bikes_[j]->transform().position()) < 4)
        return who + "came within 4 m of bike " + std::to_string(j);
  }
  return {};
}

float BikeField::meanSpeed() const {
  float sum = 0;
  for (const game::fisicaandamoto* b : bikes_) sum += b->rb->velocity().magnitude();
  return bikes_.empty() ? 0 : sum / static_cast<float>(bikes_.size());
}

}  // namespace moto
