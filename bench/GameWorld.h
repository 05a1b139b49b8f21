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

using moto::gameRegistry;

inline WorldOptions gameWorldOptions() {
  WorldOptions o;
  o.registry = gameRegistry();
  o.consoleLog = false;
  return o;
}

}  // namespace moto::bench
