#pragma once
// Runs a World frame after frame: at a fixed frame time when headless (so the
// same script gives the same run), at real time paced to the target frame rate
// otherwise. Ends after --frames, when the game quits, or at a script's quit.
#include <functional>
#include <memory>
#include <string>

#include "engine/platform/LaunchOptions.h"

namespace moto {

class World;

// Application-wide services that game code may call.
class AppServices {
 public:
  explicit AppServices(World& world) : world_(world) {}
  int targetFrameRate() const { return targetFrameRate_; }
  void setTargetFrameRate(int fps) { targetFrameRate_ = fps; }
  const std::string& version() const;
  void quit();
  // Opens an http or https address in the user's browser; false (with an
  // error line) for anything else or when no browser can be started.
  bool openURL(const std::string& url);
  // Headless runs (tests, servers) never start a browser: they log the address.
  void setBrowserAllowed(bool on) { browserAllowed_ = on; }
  // Whether the internet looks reachable (cheap, cached; no packet is sent).
  bool internetReachable();

 private:
  World& world_;
  int targetFrameRate_ = 60;
  bool browserAllowed_ = true;
};

// What a real window adds to the loop (events, presenting a frame). Headless
// runs have none.
class FrameDriver {
 public:
  virtual ~FrameDriver() = default;
  // Before each frame: feed input and window events into the World.
  virtual void beginFrame() = 0;
  // After each frame: show it.
  virtual void endFrame() = 0;
};

class Application {
 public:
  Application(World& world, LaunchOptions options);
  ~Application();
  void setDriver(std::unique_ptr<FrameDriver> driver);
  // Runs frames; 0 when the run ended as asked (frames, quit), 128 + the
  // signal's number when SIGINT or SIGTERM stopped it.
  int run();
  long long frames() const { return frames_; }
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
};

}  // namespace moto
