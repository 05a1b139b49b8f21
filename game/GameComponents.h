#pragma once
namespace moto {
class ComponentRegistry;
// Registers every game component type under its content name.
void registerGameComponents(ComponentRegistry& registry);
}  // namespace moto
