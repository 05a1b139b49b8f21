#pragma once
// A bike that leaves the world (falls off its edge, or its physics runs away
// to a speed no bike has) is put back at a spawn point, upright and at rest,
// with an error line, so a ride never ends in an endless fall. Other bodies are
// the physics layer's to remove.
namespace moto {
class World;
}

namespace moto::game {

// Installs the World's catch for runaway bikes (once per World; idempotent).
void catchRunawayBikes(World& world);

}  // namespace moto::game
