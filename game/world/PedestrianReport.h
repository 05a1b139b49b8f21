#pragma once
// How many pedestrians a player meets: the run report's "world" section.
// The spawners sample it once a frame: the walkers within 100 m of the local
// player's bike now, and the fewest seen on any frame since the bike had
// ridden 2 s (a busy street is one where that stays high).
#include <cstdint>

namespace moto {
class JsonWriter;
class World;
}  // namespace moto

namespace moto::game {

struct PedestrianTally {
  static constexpr float kNear = 100;  // metres
  int64_t sampledFrame = -1;
  int alive = 0;
  int near = 0;
  int least = -1;  // -1: not yet sampled
  double bikeSince = -1;
  // Once a frame (later calls in the same frame do nothing).
  void sample(World& world);
};

// {"pedestrians": alive, "pedestriansNear": within 100 m now,
//  "pedestriansNearLeast": the fewest within 100 m on any frame (null before)}
void writeWorldReport(World& world, JsonWriter& w);

}  // namespace moto::game
