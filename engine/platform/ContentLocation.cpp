/*
 * Picks the folder the game reads its content from. contentSearchForThisProgram gathers the
 * program's path, the environment variable and the build's paths; locateContent then tries the
 * places in order from that struct and the file system alone, and describe turns the result into
 * text. Reasons for rejecting a place gather in lookedIn, so a failed search can explain itself.
 */
#include "engine/platform/ContentLocation.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#ifndef MOTOGAME_DATADIR_FROM_BINDIR
#define MOTOGAME_DATADIR_FROM_BINDIR "../share/games/motogame"
#endif
#ifndef MOTOGAME_BUILD_DIR
#define MOTOGAME_BUILD_DIR ""
#endif
#ifndef MOTOGAME_CONTENT_DIR
#define MOTOGAME_CONTENT_DIR ""
#endif
#ifndef MOTOGAME_GENERATED_DIR
#define MOTOGAME_GENERATED_DIR ""
#endif

namespace fs = std::filesystem;

namespace moto {

namespace {

// Empty when the folder can be used as content, else why not.
std::string whyNotContent(const fs::path& dir) {
  std::error_code ec;
  fs::file_status st = fs::status(dir, ec);
  if (!fs::exists(st)) return "not found";
  if (!fs::is_directory(st)) return "not a folder";
  // On a folder, read permission allows listing it and execute permission allows reaching what is
  // in it; content needs both.
  if (::access(dir.c_str(), R_OK | X_OK) != 0) return "not readable";
  if (!fs::is_directory(dir / "scenes", ec)) return "has no scenes/ folder";
  if (::access((dir / "scenes").c_str(), R_OK | X_OK) != 0) return "its scenes/ folder is not readable";
  return {};
}

bool isInside(const fs::path& path, const fs::path& folder) {
  std::error_code ec;
  // Links and dots are resolved in both paths first, so a program started through a link is judged
  // by where it really is.
  fs::path p = fs::weakly_canonical(path, ec);
  if (ec) return false;
  fs::path f = fs::weakly_canonical(folder, ec);
  if (ec || f.empty()) return false;
  // Compares whole path components, not characters: /src/build/bin/game is inside /src/build
  // because the folder's components run out first, while /src/build2/game stops at build against
  // build2.
  auto [fi, pi] = std::mismatch(f.begin(), f.end(), p.begin(), p.end());
  return fi == f.end();
}

}  // namespace

ContentLocation locateContent(const ContentSearch& s) {
  ContentLocation loc;
  auto fail = [&](std::string place, std::string why) {
    loc.lookedIn.push_back(std::move(place) + ": " + std::move(why));
  };
  auto use = [&](const fs::path& dir, const fs::path& generated, const char* from) {
    std::error_code ec;
    // Made absolute so that a later change of working directory doesn't move the content; if that
    // fails, the path is kept as given.
    fs::path abs = fs::absolute(dir, ec);
    loc.dir = (ec ? dir : abs).lexically_normal().string();
    fs::path gen = fs::absolute(generated, ec);
    loc.generatedDir = (ec ? generated : gen).lexically_normal().string();
    loc.from = from;
    return loc;
  };

  // 1. Installed beside the program.
  if (!s.executable.empty()) {
    // With ../share/games/motogame, /usr/games/motogame gives /usr/share/games/motogame.
    fs::path installed = (fs::path(s.executable).parent_path() / s.installedRelative).lexically_normal();
    std::string why = whyNotContent(installed);
    if (why.empty()) return use(installed, installed, "installed");
    fail(installed.string() + " (installed)", why);
    // Compares with the exact text whyNotContent returns, so the two must change together. Only a
    // missing folder lets the search go on.
    if (why != "not found") {
      loc.error = "the installed content can't be used";
      return loc;
    }
  }

  // 2. Asked for by name.
  if (s.envContent && *s.envContent) {
    fs::path env = s.envContent;
    std::string why = whyNotContent(env);
    if (why.empty()) {
      // A content folder of its own; what the tools generate comes from the
      // build this program belongs to, when it runs from there.
      bool inBuild = !s.buildDir.empty() && isInside(s.executable, s.buildDir);
      return use(env, inBuild ? fs::path(s.buildGenerated) : env, "MOTOGAME_CONTENT");
    }
    fail(env.string() + " (MOTOGAME_CONTENT)", why);
    loc.error = "MOTOGAME_CONTENT names a folder that can't be used as content";
    return loc;
  }
  fail("MOTOGAME_CONTENT", "not set");

  // 3. The build tree, for a program run from its build folder.
  if (!s.buildDir.empty() && isInside(s.executable, s.buildDir)) {
    std::string why = whyNotContent(s.sourceContent);
    if (why.empty()) return use(s.sourceContent, s.buildGenerated, "build tree");
    fail(s.sourceContent + " (build tree)", why);
  } else {
    fail("the build tree", s.buildDir.empty() ? "none" : "only for a program run from " + s.buildDir);
  }
  loc.error = "no content folder found";
  return loc;
}

std::string ContentLocation::describe() const {
  if (found()) return "Content in use: " + dir + " (" + from + ")\n";
  std::string out = "motogame: " + error + "; looked in:\n";
  for (const std::string& place : lookedIn) out += "  " + place + "\n";
  out += "Install the game (see the README), or set MOTOGAME_CONTENT to a content folder.\n";
  return out;
}

ContentSearch contentSearchForThisProgram(const char* argv0) {
  ContentSearch s;
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // A name without a slash was found through PATH, so resolving it against the working directory
  // would give a wrong path.
  if (ec && argv0 && std::string(argv0).find('/') != std::string::npos) exe = fs::absolute(argv0, ec);
  // If neither way worked, executable stays empty and locateContent skips the installed place.
  if (!ec) s.executable = exe.string();
  // This points into the process environment and is not a copy, so the variable must not change
  // before locateContent has read it.
  s.envContent = std::getenv("MOTOGAME_CONTENT");
  s.installedRelative = MOTOGAME_DATADIR_FROM_BINDIR;
  s.buildDir = MOTOGAME_BUILD_DIR;
  s.sourceContent = MOTOGAME_CONTENT_DIR;
  s.buildGenerated = MOTOGAME_GENERATED_DIR;
  return s;
}

std::string contentSearchHelp() {
  // The folder is joined in as an adjacent literal, so a build that defines the macro must define
  // it as a quoted string.
  return std::string("Content:\n") +
         "  The first of these places that is there is used; --help ends with the one in use.\n"
         "  1. " MOTOGAME_DATADIR_FROM_BINDIR " beside the program (/usr/share/games/motogame for /usr/games/motogame)\n"
         "  2. the folder named by MOTOGAME_CONTENT\n"
         "  3. the source tree's content/ folder, for a program run from its build folder\n";
}

}  // namespace moto
