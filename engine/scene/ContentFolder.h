#pragma once
// Whether a content folder's scene list makes a game: checked once at start so
// that a broken list is said as such, not taken for an empty one (which would
// start the "Empty" scene) or for a scene that can't be found.
#include <set>
#include <string>

namespace moto {

class ComponentRegistry;

// What is wrong with `dir` as a content folder ("is not a folder", "has a
// scene list that is not valid JSON (scenes/list.json)"...), worded to follow
// the folder's name; empty when it is fine. Every entry of the scene list must
// name a scene file.
std::string contentFolderProblem(const std::string& dir);

// The names of every object in the content's scenes and templates that
// carries an on-screen button (a component that takes pointer presses), for
// checking a script's down/up before the run: a script may ride through several
// scenes, so the scene it starts in is not the only one whose buttons count.
std::set<std::string> contentButtonNames(const std::string& dir, const ComponentRegistry& registry);

// The content folder of a World whose options leave it empty:
// $MOTOGAME_CONTENT, else the source tree's.
std::string defaultContentDir();

}  // namespace moto
