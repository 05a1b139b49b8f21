#pragma once
// Where the game's content is, looked for in this order:
//   1. installed: <program's folder>/../share/games/motogame (the program in
//      <prefix>/games), which holds what the content tools generated as well;
//   2. the folder named by MOTOGAME_CONTENT;
//   3. the source tree's content/ and this build's generated/, but only for a
//      program that runs from inside its build folder: an installed or copied
//      program never quietly uses a developer's checkout.
// A place that is there (installed) or was asked for (MOTOGAME_CONTENT) but
// can't be used is an error rather than a reason to look further.
#include <string>
#include <vector>

namespace moto {

struct ContentLocation {
  std::string dir;           // the content folder; empty when none can be used
  std::string generatedDir;  // the content tools' output (sounds/, ...)
  std::string from;          // "installed", "MOTOGAME_CONTENT" or "build tree"
  std::vector<std::string> lookedIn;  // "PLACE (what): why not", for the error
  std::string error;         // set when dir is empty

  bool found() const { return !dir.empty(); }
  // "Content in use: DIR (from)" or the error with every place looked in.
  std::string describe() const;
};

struct ContentSearch {
  std::string executable;     // the running program's path (absolute)
  const char* envContent = nullptr;  // MOTOGAME_CONTENT, null when unset
  std::string installedRelative;     // from the program's folder to its data
  std::string buildDir;              // this build's folder; empty: no build tree
  std::string sourceContent;         // the source tree's content/
  std::string buildGenerated;        // this build's generated/
};

ContentLocation locateContent(const ContentSearch& search);
// The search for this program, with the paths of the build it came from.
ContentSearch contentSearchForThisProgram(const char* argv0);
// The places in order, for --help and the manual.
std::string contentSearchHelp();

}  // namespace moto
