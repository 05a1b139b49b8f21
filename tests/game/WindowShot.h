#pragma once
// What the in-process screen tests share: a game World, a window on it, and
// the last frame shown as pixels (also kept under screens/ to look at).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/EngineComponents.h"
#include "engine/platform/Window.h"
#include "engine/scene/ComponentRegistry.h"
#include "engine/scene/World.h"
#include "game/GameComponents.h"

namespace moto::test {

struct Shot {
  std::vector<unsigned char> px;
  int w = 0, h = 0;
  Color at(int x, int y) const {
    x = std::clamp(x, 0, w - 1);
    y = std::clamp(y, 0, h - 1);
    const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4;
    return {px[i] / 255.0f, px[i + 1] / 255.0f, px[i + 2] / 255.0f, 1};
  }
  // Pixels of the whole frame for which `pred` holds.
  template <class F>
  int count(F&& pred) const {
    int n = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) n += pred(at(x, y)) ? 1 : 0;
    return n;
  }
};

// A quiet World with the engine's and the game's components, sound off.
inline std::unique_ptr<World> makeGameWorld() {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  WorldOptions o;
  o.consoleLog = false;
  o.registry = gameRegistry();
  return std::make_unique<World>(o);
}

// A window of `w`x`h` at low quality that keeps its last frame; null (with the
// reason in `error`) where none can be opened.
inline std::unique_ptr<Window> openTestWindow(World& world, int w, int h, const std::string& title,
                                              std::string& error) {
  WindowOptions wo;
  wo.width = w;
  wo.height = h;
  wo.vsync = false;
  wo.qualityLevel = 2;
  wo.title = title;
  auto window = openWindow(world, wo, error);
  if (window) window->setKeepLastFrame(true);
  return window;
}

// The last frame shown, also written as screens/NAME.png.
inline Shot lastShot(Window& window, const std::string& name) {
  Shot s;
  EXPECT_TRUE(window.lastFrame(s.px, s.w, s.h));
  const std::filesystem::path dir = MOTO_SCREEN_ARTEFACTS;
  std::filesystem::create_directories(dir);
  std::string error;
  writePng((dir / (name + ".png")).string(), s.px, s.w, s.h, error);
  return s;
}

}  // namespace moto::test
