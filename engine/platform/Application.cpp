#include "engine/platform/Application.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>

#include "engine/platform/AppServices.h"
#ifdef __EMSCRIPTEN__
#include "engine/platform/BrowserPlatform.h"
#endif
#include "engine/platform/WindowServices.h"
#include "engine/scene/World.h"

namespace moto {

namespace {
volatile std::sig_atomic_t g_stopSignal = 0;
extern "C" void onStopSignal(int sig) { g_stopSignal = sig; }
}  // namespace

void Application::stopOnSignals() {
  struct sigaction sa {};
  sa.sa_handler = onStopSignal;
  sigemptyset(&sa.sa_mask);
  // The second signal finds the default action again: a run stuck in a frame
  // can still be ended.
  sa.sa_flags = SA_RESTART | SA_RESETHAND;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

Application::Application(World& world, LaunchOptions options) : world_(world), options_(std::move(options)) {}
Application::~Application() = default;

void Application::setDriver(std::unique_ptr<FrameDriver> driver) { driver_ = std::move(driver); }

int Application::run() {
  using Clock = std::chrono::steady_clock;
  auto last = Clock::now();
  auto& services = world_.get<AppServices>();
  if (options_.headless || options_.fixedDt) world_.setWaitForBackgroundLoads(true);
  services.setBrowserAllowed(!options_.headless);
  auto more = [this] {
    return !world_.quitRequested() && (options_.frames < 0 || frames_ < options_.frames) && !g_stopSignal;
  };
  auto frame = [this, last]() mutable {
    auto frameStart = Clock::now();
    float dt;
    const bool wallClock = options_.headless ? options_.realtime && !options_.fixedDt : !options_.fixedDt;
    if (!wallClock) {
      dt = options_.dt;
    } else {
      // A stall (the first frames compiling shaders, a swapped-out process) is
      // not replayed at once: game time takes at most a tenth of a second a frame.
      dt = std::min(std::chrono::duration<float>(frameStart - last).count(), 0.1f);
      last = frameStart;
    }
    if (driver_) driver_->beginFrame();
    world_.frame(dt);
    if (driver_) driver_->endFrame();
    if (frames_ == 0) firstFrameDone_ = Clock::now();
    ++frames_;
    return frameStart;
  };
#ifdef __EMSCRIPTEN__
  // The page paces the frames (requestAnimationFrame) and needs control back
  // after each one; this never returns, and what the caller holds stays alive.
  browser::answerPageQueries(world_, &frames_);
  browser::runMainLoop([more, frame]() mutable {
    if (!more()) return false;
    frame();
    return more();
  });
#else
  while (more()) {
    auto frameStart = frame();
    if ((!options_.headless || options_.realtime) && services.targetFrameRate() > 0) {
      auto budget = std::chrono::duration<double>(1.0 / services.targetFrameRate());
      auto spent = Clock::now() - frameStart;
      if (spent < budget) std::this_thread::sleep_for(budget - spent);
    }
  }
#endif
  if (g_stopSignal) {
    stoppedBy_ = g_stopSignal;
    world_.log().info(std::string("Stopped by ") + (stoppedBy_ == SIGINT ? "SIGINT" : "SIGTERM") + " after frame " +
                       std::to_string(frames_));
    return 128 + stoppedBy_;
  }
  return 0;
}

}  // namespace moto
