#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/platform/ContentLocation.h"

using namespace moto;
namespace fs = std::filesystem;

namespace {

// A machine in a folder: an installed game, a build tree with its source
// content, and a spare content folder for MOTOGAME_CONTENT.
struct ContentPlaces : ::testing::Test {
  fs::path root = fs::temp_directory_path() / ("moto-content-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::path installedExe = root / "usr/games/motogame";
  fs::path installedData = root / "usr/share/games/motogame";
  fs::path buildExe = root / "src/build/apps/motogame";
  fs::path elsewhereExe = root / "home/bin/motogame";
  fs::path spare = root / "spare";
  std::string envValue;

  ContentPlaces() {
    for (const fs::path& exe : {installedExe, buildExe, elsewhereExe}) {
      fs::create_directories(exe.parent_path());
      std::ofstream(exe) << "";
    }
    makeContent(root / "src/content");
    fs::create_directories(root / "src/build/generated/sounds");
  }
  ~ContentPlaces() override { fs::remove_all(root); }

  static void makeContent(const fs::path& dir) {
    fs::create_directories(dir / "scenes");
    std::ofstream(dir / "scenes/list.json") << "[\"Empty\"]";
  }
  ContentSearch search(const fs::path& exe, const char* env = nullptr) {
    ContentSearch s;
    s.executable = exe.string();
    s.envContent = env;
    s.installedRelative = "../share/games/motogame";
    s.buildDir = (root / "src/build").string();
    s.sourceContent = (root / "src/content").string();
    s.buildGenerated = (root / "src/build/generated").string();
    return s;
  }
};

}  // namespace

TEST_F(ContentPlaces, FirstUsablePlaceWinsInOrder) {
  makeContent(installedData);
  makeContent(spare);
  const std::string sp = spare.string();
  struct Case {
    fs::path exe;
    const char* env;
    const char* from;
    fs::path dir, generated;
  } cases[] = {
      // Installed content comes first, even when MOTOGAME_CONTENT is set.
      {installedExe, nullptr, "installed", installedData, installedData},
      {installedExe, sp.c_str(), "installed", installedData, installedData},
      // From the build folder: the variable, with this build's generated sounds.
      {buildExe, sp.c_str(), "MOTOGAME_CONTENT", spare, root / "src/build/generated"},
      {buildExe, "", "build tree", root / "src/content", root / "src/build/generated"},
      {buildExe, nullptr, "build tree", root / "src/content", root / "src/build/generated"},
      // A copied program has no build tree: the folder named holds everything.
      {elsewhereExe, sp.c_str(), "MOTOGAME_CONTENT", spare, spare},
  };
  for (const Case& c : cases) {
    ContentLocation loc = locateContent(search(c.exe, c.env));
    SCOPED_TRACE(c.exe.string() + " env=" + (c.env ? c.env : "(unset)"));
    ASSERT_TRUE(loc.found()) << loc.describe();
    EXPECT_EQ(loc.from, c.from);
    EXPECT_EQ(loc.dir, c.dir.string());
    EXPECT_EQ(loc.generatedDir, c.generated.string());
    EXPECT_EQ(loc.describe(), "Content in use: " + c.dir.string() + " (" + c.from + ")\n");
  }
}

TEST_F(ContentPlaces, UnusableContentIsAnErrorNamingThePlacesLookedIn) {
  std::ofstream(root / "a-file") << "";
  fs::create_directories(root / "no-scenes");
  fs::create_directories(installedData);  // installed, but without scenes/
  makeContent(spare);
  const std::string file = (root / "a-file").string(), noScenes = (root / "no-scenes").string(),
                    missing = (root / "missing").string(), sp = spare.string();
  struct Case {
    fs::path exe;
    const char* env;
    std::vector<std::string> says;
  } cases[] = {
      // A copied program outside its build folder never falls back to the build tree.
      {elsewhereExe, nullptr,
       {"no content folder found", (root / "home/share/games/motogame").string() + " (installed): not found",
        "MOTOGAME_CONTENT: not set", "the build tree: only for a program run from " + (root / "src/build").string()}},
      // A folder asked for by name is used or reported, never skipped for the build tree.
      {buildExe, missing.c_str(), {missing + " (MOTOGAME_CONTENT): not found"}},
      {buildExe, file.c_str(), {file + " (MOTOGAME_CONTENT): not a folder"}},
      {buildExe, noScenes.c_str(), {noScenes + " (MOTOGAME_CONTENT): has no scenes/ folder"}},
      // A broken install is reported, not bypassed for another folder.
      {installedExe, sp.c_str(),
       {"the installed content can't be used", installedData.string() + " (installed): has no scenes/ folder"}},
  };
  for (const Case& c : cases) {
    ContentLocation loc = locateContent(search(c.exe, c.env));
    EXPECT_FALSE(loc.found()) << loc.dir;
    for (const std::string& s : c.says) EXPECT_NE(loc.describe().find(s), std::string::npos) << loc.describe();
    EXPECT_NE(loc.describe().find("set MOTOGAME_CONTENT"), std::string::npos);
  }
}

TEST_F(ContentPlaces, AnUnreadableFolderIsSaidToBeSo) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  makeContent(installedData);
  fs::permissions(installedData, fs::perms::none);
  ContentLocation loc = locateContent(search(installedExe));
  fs::permissions(installedData, fs::perms::owner_all);
  EXPECT_FALSE(loc.found());
  EXPECT_NE(loc.describe().find("(installed): not readable"), std::string::npos) << loc.describe();
}
