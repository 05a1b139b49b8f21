#pragma once
// Whether a folder can be the game's content: checked once at start so that a
// missing folder, a file where the folder should be or a broken scene list is
// said as such, not as a scene that can't be found.
#include <string>

namespace moto {

// What is wrong with `dir` as a content folder ("is not a folder",
// "scenes/list.json: invalid JSON ..."), worded to follow the folder's name;
// empty when it is fine. Every entry of the scene list must name a scene file.
std::string contentFolderProblem(const std::string& dir);

// Where the World's content comes from when WorldOptions leaves it empty:
// $MOTOGAME_CONTENT, else the folder built in.
std::string defaultContentDir();
bool contentDirFromEnvironment();

}  // namespace moto
