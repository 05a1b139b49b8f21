#pragma once
// The preference keys the game itself reads and writes, for the run report's
// "prefs" section: each stored one with its value; keys followed by an index
// ("bikeUnlocked3") included.
#include <string>

namespace moto {
class JsonWriter;
class World;
}  // namespace moto

namespace moto::game {
bool isGamePreferenceKey(const std::string& key);
void writePrefsReport(World& world, JsonWriter& w);
}  // namespace moto::game
