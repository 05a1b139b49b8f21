#pragma once
// What the menu shows for the last online failure. The stored "error" keeps
// the room manager's own words (some in Portuguese, with the service's reason
// after a line feed); the player reads them in the player's language.
#include <string>

namespace moto {
class World;
}

namespace moto::game {

std::string describeOnlineFailure(World& world, const std::string& stored);

}  // namespace moto::game
