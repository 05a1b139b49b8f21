#pragma once
// Runs a World frame after frame: at a fixed frame time when headless (so the
// same script gives the same run), at real time paced to the target frame rate
// otherwise. Ends after --frames, when the game quits, or at a script's quit.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "engine/platform/FrameDriver.h"
#include "engine/platform/LaunchOptions.h"

namespace moto {

class World;

class Application {
 public:
  Application(World& world, LaunchOptions options);
  ~Application();
  void setDriver(std::unique_ptr<FrameDriver> driver);
  // Runs frames; 0 when the run ended as asked (frames, quit), 128 + the
  // signal's number when SIGINT or SIGTERM stopped it.
  int run();
  long long frames() const { return frames_; }
  // When the first frame was done (shown, with a window); the epoch before.
  std::chrono::steady_clock::time_point firstFrameDone() const { return firstFrameDone_; }
  // From now on SIGINT and SIGTERM stop run() at the end of the frame they
  // arrive in, so the caller still writes its outputs; a second one ends the
  // process at once. Process-wide, as signals are.
  static void stopOnSignals();
  // The signal that stopped run(), 0 when none did.
  int stoppedBySignal() const { return stoppedBy_; }

 private:
  World& world_;
  LaunchOptions options_;
  std::unique_ptr<FrameDriver> driver_;
  long long frames_ = 0;
  int stoppedBy_ = 0;
  std::chrono::steady_clock::time_point firstFrameDone_{};
};

}  // namespace moto
