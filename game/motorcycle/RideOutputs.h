#pragma once
// What a scripted ride reports about the local player's bike: a "bike" section
// in the run report and, with --trace, one CSV line per physics step.
#include <string>

#include "engine/platform/OutputFile.h"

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
  // Starts writing to `path`; false with `error` set when it can't be created.
  bool open(const std::string& path, std::string& error);
  // Stops writing; false with `error` set when some of the trace was lost.
  bool close(std::string& error);

 private:
  void line();
  World& world_;
  OutputStream out_;
  int hook_ = 0;
};

}  // namespace moto::game
