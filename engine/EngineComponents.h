#pragma once
// Registers the engine's own component types under their content names.
namespace moto {
class ComponentRegistry;
void registerEngineComponents(ComponentRegistry& registry);
}  // namespace moto
