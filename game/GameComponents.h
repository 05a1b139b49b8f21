#pragma once
#include <memory>

namespace moto {
class ComponentRegistry;
// Registers every game component type under its content name.
void registerGameComponents(ComponentRegistry& registry);
// The engine's and the game's component types in one registry, made once:
// what the game, its tests and its benchmarks give their Worlds.
std::shared_ptr<const ComponentRegistry> gameRegistry();
}  // namespace moto
