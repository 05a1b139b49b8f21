// Installs the game the way a player's machine gets it, into a temporary prefix
// outside the build folder, and packages it; then runs what was installed.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace fs = std::filesystem;

namespace {

struct Shell {
  int code = -1;
  std::string out;
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct Installed : ::testing::Test {
  // Under the system's temporary folder: never inside the build tree, whose
  // program alone may use the source content.
  fs::path dir = fs::temp_directory_path() / ("moto-install-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  Installed() { fs::create_directories(dir); }
  ~Installed() override { fs::remove_all(dir); }

  // stdout and stderr together; MOTOGAME_CONTENT is cleared so that only what
  // is installed can be found.
  Shell sh(const std::string& command) {
    const std::string outFile = (dir / "out.txt").string();
    const std::string cmd = "env -u MOTOGAME_CONTENT " + command + " >" + outFile + " 2>&1";
    int status = std::system(cmd.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(outFile)};
  }
  fs::path install(const std::string& name) {
    fs::path prefix = dir / name;
    Shell r = sh(std::string(CMAKE_COMMAND) + " --install " + MOTOGAME_BUILD_DIR + " --prefix " + prefix.string());
    EXPECT_EQ(r.code, 0) << r.out;
    return prefix;
  }
};

}  // namespace

TEST_F(Installed, GameFindsItsContentBesideItselfAndRides) {
  const fs::path prefix = install("usr");
  const fs::path game = prefix / "games/motogame";
  const fs::path data = prefix / "share/games/motogame";
  for (const char* file : {"scenes/TestTrack.json", "templates/Bike0.json", "sounds/EngineLoop.wav"})
    EXPECT_TRUE(fs::is_regular_file(data / file)) << file;

  Shell help = sh(game.string() + " --help");
  ASSERT_EQ(help.code, 0) << help.out;
  EXPECT_NE(help.out.find("Content in use: " + data.string() + " (installed)"), std::string::npos) << help.out;

  std::ofstream(dir / "throttle.txt") << "0 keydown Up\n";
  const fs::path report = dir / "r.json";
  Shell ride = sh(game.string() + " --headless --scene TestTrack --frames 180 --profile " + (dir / "profile").string() +
                " --script " + (dir / "throttle.txt").string() + " --report " + report.string());
  ASSERT_EQ(ride.code, 0) << ride.out;
  auto j = nlohmann::json::parse(slurp(report));
  EXPECT_EQ(j["content"]["from"], "installed");
  EXPECT_EQ(j["content"]["dir"], data.string());
  EXPECT_TRUE(j["errors"].empty()) << j["errors"];
  EXPECT_GT(j["bike"]["position"][2].get<double>(), 5.0) << "three seconds on the throttle should ride off";
  EXPECT_GT(j["bike"]["gear"].get<int>(), 1);

  // The same program without its data says where it looked; it does not
  // fall back to the build tree it was built in.
  const fs::path bare = dir / "bare/games/motogame";
  fs::create_directories(bare.parent_path());
  fs::copy_file(game, bare);
  Shell lost = sh(bare.string() + " --headless --scene TestTrack --frames 1");
  EXPECT_EQ(lost.code, 1);
  for (const std::string& says : {(dir / "bare/share/games/motogame").string() + " (installed): not found",
                                  std::string("MOTOGAME_CONTENT: not set"), std::string("the build tree: only for")})
    EXPECT_NE(lost.out.find(says), std::string::npos) << lost.out;
}

TEST_F(Installed, DesktopEntryIconsAndManualArePlacedForTheDesktop) {
  const fs::path prefix = install("usr");
  const std::string entry = slurp(prefix / "share/applications/motogame.desktop");
  // Started by its full path: /usr/games is not on every session's PATH.
  const std::string exec = "\nExec=" + (prefix / "games/motogame").string() + "\n";
  for (const std::string& line : {std::string("[Desktop Entry]\n"), std::string("\nType=Application\n"), exec,
                                 std::string("\nIcon=motogame\n"), std::string("\nCategories=Game;")})
    EXPECT_NE(entry.find(line), std::string::npos) << line;
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    const std::string n = std::to_string(size);
    const std::string png = slurp(prefix / "share/icons/hicolor" / (n + "x" + n) / "apps/motogame.png");
    ASSERT_GT(png.size(), 24u) << n;
    // PNG signature, then the header chunk's width and height (big-endian).
    EXPECT_EQ(png.substr(1, 3), "PNG");
    auto be32 = [&](size_t at) {
      return (unsigned char)png[at] << 24 | (unsigned char)png[at + 1] << 16 | (unsigned char)png[at + 2] << 8 |
             (unsigned char)png[at + 3];
    };
    EXPECT_EQ(be32(16), size);
    EXPECT_EQ(be32(20), size);
  }
  // The manual is the help text: every option of --help is in it.
  Shell man = sh("gzip -dc " + (prefix / "share/man/man6/motogame.6.gz").string());
  ASSERT_EQ(man.code, 0) << man.out;
  Shell help = sh((prefix / "games/motogame").string() + " --help");
  EXPECT_NE(man.out.find(".TH MOTOGAME 6"), std::string::npos);
  std::istringstream lines(help.out);
  int options = 0;
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("  --", 0) == 0) {
      std::string flag = line.substr(2, line.find(' ', 2) - 2), roff;
      for (char c : flag) roff += c == '-' ? std::string("\\-") : std::string(1, c);
      EXPECT_NE(man.out.find("\\fB" + roff + "\\fR"), std::string::npos) << flag;
      ++options;
    }
  EXPECT_GT(options, 5) << help.out;
}

TEST_F(Installed, DebianPackageListsWhatItNeeds) {
  Shell pack = sh(std::string(CPACK_COMMAND) + " -G DEB --config " + MOTOGAME_BUILD_DIR + "/CPackConfig.cmake -B " +
                dir.string());
  ASSERT_EQ(pack.code, 0) << pack.out;
  fs::path deb;
  for (auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".deb") deb = e.path();
  ASSERT_FALSE(deb.empty()) << pack.out;
  EXPECT_EQ(deb.filename().string().rfind("motogame_", 0), 0u) << deb;

  Shell info = sh("dpkg-deb --info " + deb.string());
  ASSERT_EQ(info.code, 0) << info.out;
  EXPECT_NE(info.out.find("Package: motogame"), std::string::npos);
  EXPECT_NE(info.out.find("Section: games"), std::string::npos);
  // From dpkg-shlibdeps (the linked libraries) and from what is loaded at run time.
  for (const char* dep : {"libc6", "libsdl2-2.0-0", "libopenal1", "libbullet", "libsqlite3-0", "libgl1",
                          "fonts-dejavu-core"})
    EXPECT_NE(info.out.find(dep), std::string::npos) << dep << "\n" << info.out;

  Shell contents = sh("dpkg-deb --contents " + deb.string());
  ASSERT_EQ(contents.code, 0) << contents.out;
  for (const char* file : {"./usr/games/motogame", "./usr/share/games/motogame/scenes/TestTrack.json",
                           "./usr/share/games/motogame/sounds/EngineLoop.wav",
                           "./usr/share/applications/motogame.desktop",
                           "./usr/share/icons/hicolor/48x48/apps/motogame.png", "./usr/share/man/man6/motogame.6.gz"})
    EXPECT_NE(contents.out.find(file), std::string::npos) << file;
}
