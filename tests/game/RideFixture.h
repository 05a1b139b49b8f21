#pragma once
// A headless World with the game's registry, the real content, and the first
// bike (or another of the carousel) on the test track, stepped at 60 frames
// per second.
#include <memory>
#include <string>

#include "engine/EngineComponents.h"
#include "engine/input/InputScript.h"
#include "engine/physics/Rigidbody.h"
#include "engine/platform/Preferences.h"
#include "engine/scene/Pointer.h"
#include "engine/scene/World.h"
#include "game/GameComponents.h"
#include "game/motorcycle/butoesdoandroid.h"
#include "game/motorcycle/fisicaandamoto.h"
#include "net/NetworkManager.h"

namespace moto::ridetest {

using moto::gameRegistry;

inline WorldOptions gameWorldOptions() {
  WorldOptions o;
  o.registry = gameRegistry();
  o.consoleLog = false;
  return o;
}

struct Ride {
  std::unique_ptr<World> world = std::make_unique<World>(gameWorldOptions());
  std::unique_ptr<ScriptPlayer> player;
  float dt = 1.0f / 60.0f;

  // Loads the scene offline and plays its first frames: the layer starts, the
  // local player's bike spawns and everything has started. Only the first
  // spawn point (or the `spawn`th) is kept until then, so the bike stands at
  // the track's start. `idBike` picks the carousel's bike as the menu does.
  explicit Ride(const std::string& scene = "TestTrack", int idBike = 0, size_t spawn = 0) {
    world->get<Preferences>().setInt("Mode", 2);
    world->get<Preferences>().setInt("IdBike", idBike);
    world->get<net::NetworkManager>().settings().listenPortOverride = 0;
    world->loadSceneNow(scene);
    auto spawns = world->findAllWithTag("Spawner");
    for (size_t i = 0; i < spawns.size(); ++i)
      if (i != spawn) spawns[i]->setActive(false);
    world->frame(dt);
    framesPlayed = 1;
    for (; framesPlayed < 6 && !spawns.empty() && !bike(); ++framesPlayed) world->frame(dt);
    for (size_t i = 0; i < spawns.size(); ++i) spawns[i]->setActive(true);
  }
  int framesPlayed = 0;
  World& w() { return *world; }
  game::fisicaandamoto* bike() { return game::fisicaandamoto::Owner(*world).get(); }
  float speed() { return bike()->rb->velocity().magnitude(); }
  // Plays a script (its times count from now).
  void script(const std::string& text) {
    auto parsed = parseInputScript(text, "ride");
    if (!parsed.ok()) throw std::runtime_error(parsed.error);
    double now = world->time().frameTime();
    for (auto& e : parsed.events) e.time += now;
    player = std::make_unique<ScriptPlayer>(*world, parsed.events);
  }
  void run(float seconds) {
    int frames = static_cast<int>(seconds / dt + 0.5f);
    for (int i = 0; i < frames; ++i) world->frame(dt);
  }
  template <class F>
  void runWhile(float maxSeconds, F&& keepGoing) {
    int frames = static_cast<int>(maxSeconds / dt + 0.5f);
    for (int i = 0; i < frames && keepGoing(); ++i) world->frame(dt);
  }
  // One frame of a rider keeping a town speed on the throttle button: held
  // below `kmh`, let go above.
  void cruiseFrame(float kmh) {
    auto* gas = dynamic_cast<PointerHandler*>(world->find("Forward")->getComponent<game::butoesdoandroid>());
    const bool want = speed() * 3.6f < kmh;
    if (want != throttleHeld_) {
      if (want) gas->onPointerDown({7, {}});
      else gas->onPointerUp({7, {}});
      throttleHeld_ = want;
    }
    world->frame(dt);
  }

 private:
  bool throttleHeld_ = false;
};

}  // namespace moto::ridetest
