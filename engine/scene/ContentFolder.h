#pragma once
// Whether a content folder's scene list makes a game: checked once at start so
// that a broken list is said as such, not taken for an empty one (which would
// start the "Empty" scene) or for a scene that can't be found.
#include <string>

namespace moto {

// What is wrong with `dir` as a content folder ("is not a folder", "has a
// scene list that is not valid JSON (scenes/list.json)"...), worded to follow
// the folder's name; empty when it is fine. Every entry of the scene list must
// name a scene file.
std::string contentFolderProblem(const std::string& dir);

// The content folder of a World whose options leave it empty:
// $MOTOGAME_CONTENT, else the source tree's.
std::string defaultContentDir();

}  // namespace moto
