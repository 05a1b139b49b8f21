#pragma once
// The options of a quiet World with the engine's and the game's components:
// the registry is made once and shared by every World a benchmark makes, so
// making it is never part of what is timed.
#include <memory>

#include "engine/EngineComponents.h"
#include "engine/scene/ComponentRegistry.h"
#include "engine/scene/World.h"
#include "game/GameComponents.h"

namespace moto::bench {

inline std::shared_ptr<const ComponentRegistry> gameRegistry() {
  static const std::shared_ptr<const ComponentRegistry> reg = [] {
    auto r = std::make_shared<ComponentRegistry>();
    registerEngineComponents(*r);
    registerGameComponents(*r);
    return r;
  }();
  return reg;
}

inline WorldOptions gameWorldOptions() {
  WorldOptions o;
  o.registry = gameRegistry();
  o.consoleLog = false;
  return o;
}

}  // namespace moto::bench
