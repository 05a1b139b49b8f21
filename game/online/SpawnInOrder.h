#pragma once
// A test bed's marker: while a scene holds one, the player spawners ask for
// the first spawn point instead of a random one (the server then takes the
// nearest free point), so a ride there starts at the same place whatever the
// World's seed.
#include "engine/scene/Component.h"

namespace moto::game {

class SpawnInOrder : public Component {};

}  // namespace moto::game
