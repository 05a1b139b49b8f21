#pragma once
// Several game Worlds in one process, each with its own networked layer, on
// the test track over real loopback sockets: a host that listens on a free
// port and clients that join it. All step together at 60 frames a second.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/EngineComponents.h"
#include "engine/platform/Preferences.h"
#include "engine/scene/World.h"
#include "game/GameComponents.h"
#include "game/motorcycle/fisicaandamoto.h"
#include "game/online/VortaRelay.h"
#include "net/NetworkManager.h"
#include "net/NetworkObject.h"

namespace moto::peertest {

inline std::shared_ptr<const ComponentRegistry> registry() { return gameRegistry(); }

struct Peers {
  std::vector<std::unique_ptr<World>> worlds;
  float dt = 1.0f / 60.0f;
  uint16_t port = 0;
  std::string scene = "TestTrack";
  // Runs on each World right after its scene has loaded, before its first frame.
  std::function<void(World&)> loaded;

  // Prefs are written before the scene loads; `setup` runs then too (to put a
  // transport of its own in place, say).
  World& make(const std::string& name, const std::vector<std::pair<std::string, std::string>>& prefs,
              std::function<void(World&)> setup) {
    WorldOptions o;
    o.registry = registry();
    o.consoleLog = false;
    o.logPrefix = name + ": ";
    o.seed = 1 + worlds.size() * 7919;
    auto w = std::make_unique<World>(o);
    auto& p = w->get<Preferences>();
    p.setString("playername", name);
    for (auto& [k, v] : prefs) {
      char* end = nullptr;
      long n = std::strtol(v.c_str(), &end, 10);
      if (!v.empty() && *end == 0) p.setInt(k, static_cast<int>(n));
      else p.setString(k, v);
    }
    w->get<net::NetworkManager>().settings().listenPortOverride = 0;
    if (setup) setup(*w);
    w->loadSceneNow(scene);
    if (loaded) loaded(*w);
    worlds.push_back(std::move(w));
    return *worlds.back();
  }
  World& host(const std::string& name = "Host", std::vector<std::pair<std::string, std::string>> prefs = {},
              std::function<void(World&)> setup = {}) {
    prefs.insert(prefs.begin(), {"Mode", "2"});
    World& w = make(name, prefs, setup);
    w.frame(dt);
    port = w.get<net::NetworkManager>().listeningPort();
    return w;
  }
  World& client(const std::string& name, std::vector<std::pair<std::string, std::string>> prefs = {},
                std::function<void(World&)> setup = {}) {
    return make(name, prefs, [this, setup](World& w) {
      w.get<game::DirectJoin>() = {"127.0.0.1", port, true};
      if (setup) setup(w);
    });
  }
  void frame() {
    for (auto& w : worlds) w->frame(dt);
  }
  void run(float seconds) {
    for (int i = 0, n = static_cast<int>(seconds / dt + 0.5f); i < n; ++i) frame();
  }
  // Steps until `done` holds (true) or the time runs out (false).
  bool runUntil(float maxSeconds, const std::function<bool()>& done) {
    for (int i = 0, n = static_cast<int>(maxSeconds / dt + 0.5f); i < n; ++i) {
      if (done()) return true;
      frame();
    }
    return done();
  }
  void remove(World& w) {
    std::erase_if(worlds, [&](auto& p) { return p.get() == &w; });
  }

  static net::NetworkManager& nm(World& w) { return w.get<net::NetworkManager>(); }
  static std::vector<game::fisicaandamoto*> bikes(World& w) { return w.findObjectsOfType<game::fisicaandamoto>(); }
  // This World's copy of the bike owned by `owner`.
  static game::fisicaandamoto* bikeOf(World& w, net::ClientId owner) {
    for (auto* b : bikes(w))
      if (b->ownerClientId() == owner) return b;
    return nullptr;
  }
  bool everyoneSeesBikes(size_t n) {
    for (auto& w : worlds)
      if (bikes(*w).size() != n) return false;
    return true;
  }
};

}  // namespace moto::peertest
