#pragma once
// A World drawing into a small real window, for the tests that look at what is
// on screen. A test skips when no window can be opened (and fails so under CI).
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Math.h"
#include "engine/platform/Window.h"
#include "engine/scene/World.h"
#include "tests/engine/platform/NoDisplay.h"

namespace moto::test {

// The last frame's pixels (RGBA, top row first).
struct Shot {
  std::vector<unsigned char> px;
  int w = 0, h = 0;
  Color at(int x, int y) const {
    const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4;
    return {px[i] / 255.0f, px[i + 1] / 255.0f, px[i + 2] / 255.0f, 1};
  }
  Color at(float x, float y) const { return at(static_cast<int>(x), static_cast<int>(y)); }
  Color at(Vector2 p) const { return at(p.x, p.y); }
  Color at(const Vector3& screen) const { return at(screen.x, screen.y); }
};

class WindowFixture : public ::testing::Test {
 protected:
  explicit WindowFixture(std::string title) : title_(std::move(title)) {}

  std::unique_ptr<World> world;
  std::unique_ptr<Window> window;

  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    WorldOptions o;
    o.consoleLog = false;
    world = std::make_unique<World>(o);
    WindowOptions wo;
    wo.width = 320;
    wo.height = 240;
    wo.vsync = false;
    wo.title = title_;
    std::string error;
    window = openWindow(*world, wo, error);
    if (!window) SKIP_WITHOUT_DISPLAY("no window here: " << error);
    window->setKeepLastFrame(true);
  }
  // The window goes first, as in the game: what draws must let go of a
  // context that is already gone.
  void TearDown() override {
    window.reset();
    world.reset();
  }

  void frames(int n = 1) {
    for (int i = 0; i < n; ++i) {
      window->beginFrame();
      world->frame(1.0f / 60);
      window->endFrame();
    }
  }
  // MOTO_SCREEN_TEST_DIR=dir keeps every shot as a PNG there, to look at.
  Shot shot() {
    frames();
    Shot s;
    EXPECT_TRUE(window->lastFrame(s.px, s.w, s.h));
    if (const char* dir = std::getenv("MOTO_SCREEN_TEST_DIR")) {
      std::string error;
      writePng(std::string(dir) + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
                   std::to_string(shots_++) + ".png",
               s.px, s.w, s.h, error);
    }
    return s;
  }
  std::string errors() const {
    std::string all;
    for (auto& e : world->log().errors()) all += e + "\n";
    return all;
  }

 private:
  std::string title_;
  int shots_ = 0;
};

}  // namespace moto::test
