#pragma once
// What the player chose in the workshop, kept in the profile (the preferences
// store) per bike template, so that a bike spawned again looks as it was left:
//
//   "workshop.<bike>.<category>"             whole number: the piece shown
//   "workshop.<bike>.<piece path>.Primary"   text "#rrggbbaa": the slot's colour
//   "workshop.<bike>.<piece path>.Secondary"
//
// <bike> is the bike's template name ("Bike0"), <category> the category's
// name ("EXHAUST"), <piece path> the piece's path below the bike
// ("Body/ExhaustMega"). Only the owner of a bike reads and writes them.
// A stored value that no longer fits the bike (a piece index past the list,
// text that is no colour) is ignored.
#include <optional>
#include <string>

#include "engine/core/Math.h"

namespace moto {
class GameObject;
class World;
}  // namespace moto

namespace moto::game {

// The template name of the bike `part` belongs to (the outermost object made
// from a template), else the root's name.
std::string workshopBikeName(const GameObject& part);
std::string workshopChoiceKey(const GameObject& categoryObject, const std::string& categoryName);
std::string workshopPaintKey(const GameObject& piece, bool secondary);

// The stored piece index, when there is one within [0, count).
std::optional<int> storedChoice(World& w, const std::string& key, int count);
void storeChoice(World& w, const std::string& key, int index);
// The stored colour, when it is one a peer would accept as paint.
std::optional<Color> storedPaint(World& w, const std::string& key);
void storePaint(World& w, const std::string& key, const Color& c);

}  // namespace moto::game
