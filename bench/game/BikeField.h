#pragma once
// A headless World with the game's registry and content and N of the game's
// first bike ("Bike0") riding on a flat asphalt ground: full throttle and a
// gentle weave, written straight into each bike's controls every frame (the
// input mapper is switched off). Lanes are 16 m apart and the rows stagger,
// so no two bikes ever come near each other; the bikes all ride the same
// way, so they stay in their lanes.
//
// frame() plays one World frame of exactly one fixed step (0.02 s) and keeps
// how long its parts took: the fixed step of the components (the game's bike
// code), the physics step (our layer and Bullet) and the rest of the frame.
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Math.h"

namespace moto {

class World;
class PhysicsWorld;
namespace game {
class fisicaandamoto;
}

class BikeField {
 public:
  explicit BikeField(size_t bikes);
  ~BikeField();
  BikeField(const BikeField&) = delete;
  BikeField& operator=(const BikeField&) = delete;

  World& world() { return *world_; }
  PhysicsWorld& physics();
  const std::vector<game::fisicaandamoto*>& bikes() const { return bikes_; }

  // Where the bikes start, the ground's half size, and the steering of the weave at game time t.
  static Vector3 slot(size_t i);
  static constexpr float kGroundHalf = 1000;
  static float weave(double t);

  // One frame: the controls for this frame, then World::frame(0.02).
  void frame();

  // Seconds spent in each part of the frames since the last reset.
  struct Split {
    double fixedUpdate = 0;  // input, starts and the components' fixed steps
    double physics = 0;      // the physics step and its contact events
    double rest = 0;         // update, routines, late update, network, sound, render, destruction
    long frames = 0;
  };
  const Split& split() const { return split_; }
  void resetSplit() { split_ = {}; }

  // Empty while every frame so far took exactly one physics step and every
  // bike rides upright on the ground, apart from the others, faster than
  // 5 m/s; otherwise what went wrong.
  std::string check() const;
  float meanSpeed() const;

 private:
  using Clock = std::chrono::steady_clock;
  std::unique_ptr<World> world_;
  std::vector<game::fisicaandamoto*> bikes_;
  std::vector<int> hooks_;
  Clock::time_point begin_, fixedDone_, physicsDone_;
  Split split_;
  long framesWithoutOneStep_ = 0;
};

}  // namespace moto
