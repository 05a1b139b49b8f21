#include "engine/platform/Application.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/platform/WindowServices.h"
#include "engine/scene/World.h"

#ifndef MOTOGAME_VERSION
#define MOTOGAME_VERSION "0.0.0"
#endif

namespace moto {

const std::string& AppServices::version() const {
  static const std::string v = MOTOGAME_VERSION;
  return v;
}

void AppServices::quit() { world_.requestQuit(); }

bool AppServices::openURL(const std::string& url) {
  if (!browserAllowed_) {
    if (!isOpenableUrl(url)) return openUrl(world_, url);  // the same refusal line
    world_.log().debug("Would open '" + url + "' (no browser in a headless run)");
    return true;
  }
  return openUrl(world_, url);
}

bool AppServices::internetReachable() { return internetReachability(world_) != NetworkReachability::NotReachable; }

Application::Application(World& world, LaunchOptions options) : world_(world), options_(std::move(options)) {}
Application::~Application() = default;

void Application::setDriver(std::unique_ptr<FrameDriver> driver) { driver_ = std::move(driver); }

int Application::run() {
  using Clock = std::chrono::steady_clock;
  auto last = Clock::now();
  auto& services = world_.get<AppServices>();
  if (options_.headless || options_.fixedDt) world_.setWaitForBackgroundLoads(true);
  if (options_.headless) services.setBrowserAllowed(false);
  while (!world_.quitRequested() && (options_.frames < 0 || frames_ < options_.frames)) {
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
    ++frames_;
    if ((!options_.headless || options_.realtime) && services.targetFrameRate() > 0) {
      auto budget = std::chrono::duration<double>(1.0 / services.targetFrameRate());
      auto spent = Clock::now() - frameStart;
      if (spent < budget) std::this_thread::sleep_for(budget - spent);
    }
  }
  return 0;
}

}  // namespace moto
