#pragma once
// The options of a quiet World with the engine's and the game's components:
// the registry is made once and shared by every World a benchmark makes, so
// making it is never part of what is timed. Seeded, so runs repeat.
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
  // The same draws (spawn points, pedestrians) in every run, so a baseline and
  // a candidate do the same work.
  o.seed = 1;
  return o;
}

}  // namespace moto::bench
