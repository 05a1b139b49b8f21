#pragma once
// What the screen tests that run the real game share: a folder of its own for
// each test, the game played with a script until a game time, its last frame
// and report read back, and a skip where the game can't open a window. The
// frames stay in screens/ of the build folder to look at.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/engine/platform/NoDisplay.h"

#include "engine/render/ImageDecode.h"

namespace moto::test {

struct Rgb {
  float r = 0, g = 0, b = 0;  // 0..1
  float lum() const { return 0.2126f * r + 0.7152f * g + 0.0722f * b; }
  float distance(const Rgb& o) const { return std::max({std::fabs(r - o.r), std::fabs(g - o.g), std::fabs(b - o.b)}); }
};

// A PNG read back as RGB; reads outside it take the nearest edge pixel.
struct Picture {
  std::vector<unsigned char> px;
  int w = 0, h = 0;
  bool load(const std::string& path) { return decodeImageFile(path, 3, w, h, px).empty(); }
  Rgb at(int x, int y) const {
    x = std::clamp(x, 0, w - 1);
    y = std::clamp(y, 0, h - 1);
    const unsigned char* p = &px[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3];
    return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f};
  }
  Rgb at(float x, float y) const { return at(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y))); }
  // Mean colour of the part of [x0, x1) x [y0, y1) inside the picture.
  Rgb mean(int x0, int y0, int x1, int y1) const {
    float s[3] = {0, 0, 0};
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(h, y1); ++y)
      for (int x = std::max(0, x0); x < std::min(w, x1); ++x, ++n)
        for (int c = 0; c < 3; ++c) s[c] += px[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3 + static_cast<size_t>(c)] / 255.0f;
    for (float& v : s) v /= static_cast<float>(std::max(1, n));
    return {s[0], s[1], s[2]};
  }
  // Colours of the whole picture, five bits a channel.
  size_t distinctColours() const {
    std::vector<bool> seen(1 << 15);
    size_t n = 0;
    for (size_t i = 0; i + 2 < px.size(); i += 3) {
      const int c = (px[i] >> 3) << 10 | (px[i + 1] >> 3) << 5 | (px[i + 2] >> 3);
      if (!seen[static_cast<size_t>(c)]) {
        seen[static_cast<size_t>(c)] = true;
        ++n;
      }
    }
    return n;
  }
};

// One run of the game: its exit code, what it said on stderr, its report and
// its last frame (both read only when it ended well).
struct GameRun {
  int code = -1;
  std::string err;
  nlohmann::json report;
  Picture shot;
};

// The game's own line saying why it has no window.
inline std::string windowError(const std::string& err) {
  size_t at = err.find("can't open a window");
  if (at == std::string::npos) return err;
  size_t end = err.find('\n', at);
  return err.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

class GameScreenTest : public ::testing::Test {
 protected:
  // `prefix` names the test's temporary folder: PREFIX<pid>-<test name>.
  explicit GameScreenTest(const std::string& prefix)
      : dir(std::filesystem::temp_directory_path() /
            (prefix + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name())),
        keep(MOTO_SCREEN_ARTEFACTS) {
    std::filesystem::create_directories(dir);
    std::filesystem::create_directories(keep);
  }
  ~GameScreenTest() override { std::filesystem::remove_all(dir); }

  // Plays `script` on the profile in the test's folder until game time
  // `seconds` (the script quits there, whatever the frame rate), keeping the
  // last frame as screens/NAME.png. `args` come after the run's own, so a
  // later --screenshot (or --seed) there wins. Seeded: a picture shows the
  // same spawn point and pedestrians every time.
  GameRun play(const std::string& name, const std::string& script, double seconds, const std::string& args) {
    std::ofstream(dir / "script.txt") << script << seconds << " quit\n";
    const std::filesystem::path png = keep / (name + ".png"), report = dir / "report.json";
    std::filesystem::remove(png);
    const std::string cmd = "SDL_AUDIODRIVER=dummy " + std::string(MOTOGAME_BIN) + " --profile " +
                            (dir / "profile").string() + " --seed 1 --script " + (dir / "script.txt").string() +
                            " --screenshot " + png.string() + " --report " + report.string() + " " + args +
                            " >/dev/null 2>" + (dir / "stderr.txt").string();
    GameRun r;
    const int status = std::system(cmd.c_str());
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::stringstream ss;
    ss << std::ifstream(dir / "stderr.txt").rdbuf();
    r.err = ss.str();
    if (r.code == 0) {
      std::ifstream in(report);
      r.report = nlohmann::json::parse(in, nullptr, false);
      r.shot.load(png.string());
    }
    return r;
  }

  // True when the run had a window and left its frame; false (the test then
  // skips) when the game could not open one.
  bool onScreen(const GameRun& r) {
    if (r.code == 1 && r.err.find("can't open a window") != std::string::npos) return false;
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_GT(r.shot.w, 0) << "no screenshot";
    return r.code == 0 && r.shot.w > 0;
  }

  std::filesystem::path dir;   // the test's own, removed after it
  std::filesystem::path keep;  // screens/, kept
};

}  // namespace moto::test

#define REQUIRE_SCREEN(run) \
  if (!onScreen(run)) SKIP_WITHOUT_DISPLAY(::moto::test::windowError((run).err))
