#pragma once
// A look inside the running game for a player reporting a problem or a
// developer chasing one: F3 (or --debug-overlay) shows, over everything, the
// frame time with a graph of the last seconds, where the frame went by phase,
// what was drawn, the physics world, routines, the network session (with each
// other peer's traffic and round trip) and the online services' calls under way. Measuring the phases costs a little, so
// the World profiles its frames only while the overlay is shown.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Subscription.h"

namespace moto {
class World;
class UiPainter;
}  // namespace moto

namespace moto::game {

class DebugOverlay {
 public:
  explicit DebugOverlay(World& world);
  DebugOverlay(const DebugOverlay&) = delete;
  DebugOverlay& operator=(const DebugOverlay&) = delete;

  void setVisible(bool on);
  bool visible() const { return visible_; }
  void toggle() { setVisible(!visible_); }

  // Takes this frame's figures (the painter does it each frame it draws).
  void sample();
  // What the overlay says, line by line, from the last sample.
  std::vector<std::string> lines() const;

  static constexpr size_t kHistory = 180;  // frames in the graph

 private:
  void paint(UiPainter& painter);

  World& world_;
  Subscription paint_;
  bool visible_ = false;
  std::array<float, kHistory> frameMs_{};
  size_t next_ = 0, filled_ = 0;
  double lastSampleTime_ = -1;  // real seconds
  uint64_t lastBytesIn_ = 0, lastBytesOut_ = 0;
  double bytesInPerSecond_ = 0, bytesOutPerSecond_ = 0;
  // Each other peer's traffic, smoothed as the totals are.
  struct PeerRate {
    uint64_t client = 0;
    uint64_t lastIn = 0, lastOut = 0;
    double inPerSecond = 0, outPerSecond = 0;
    int roundTripMs = -1;
  };
  std::vector<PeerRate> peers_;
};

}  // namespace moto::game
