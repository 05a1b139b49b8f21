#pragma once
// What a scripted ride reports about the local player's bike: a "bike" section
// in the run report and, with --trace, one CSV line per physics step.
#include <cstdio>
#include <string>

namespace moto {
class World;
class JsonWriter;
}

namespace moto::game {

// Writes the local bike's state as a JSON object (null when there is no bike).
void writeBikeReport(World& world, JsonWriter& w);
// The local bike's rider: crash and mount state, the selected maneuver, the
// rig weight and where the hips, head and feet are (the ragdoll's while there
// is one). Null when the bike has no rider.
void writeRiderReport(World& world, JsonWriter& w);

class RideTrace {
 public:
  explicit RideTrace(World& world);
  ~RideTrace();
  RideTrace(const RideTrace&) = delete;
  RideTrace& operator=(const RideTrace&) = delete;
  // Starts writing to `path`; false when it can't be created.
  bool open(const std::string& path);

 private:
  void line();
  World& world_;
  std::FILE* out_ = nullptr;
  int hook_ = 0;
};

}  // namespace moto::game
