/*
 * Runs interface tests against a World built over a temporary content folder, with no window. A
 * test hands frame() a function; it waits in feed until the HandInput hook calls it with the
 * world's Input, and is then dropped. The mouse helpers are built on frame(), so each of their
 * steps runs a whole frame. Call makeCanvas() before widget(), which falls back to that canvas
 * when no parent is given.
 */
#pragma once
// A headless World with a canvas, and input fed the way the window feeds it:
// between Input's frame reset and the interface's pointer pass.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "engine/input/Input.h"
#include "engine/input/Screen.h"
#include "engine/scene/World.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/UiSystem.h"

namespace moto::testing {

// Screen actions that record what reached them.
struct Settings : Component {
  std::vector<std::string> calls;
  // The -1 here and in material tells an action that was not called from one called with 0.
  float volume = -1;
  bool mode = false;
  int material = -1;
  std::string name;
  Color colour;
  GameObject* shown = nullptr;
  void SetVolume(float v) { volume = v; calls.push_back("SetVolume"); }
  void SetMode(bool m) { mode = m; calls.push_back("SetMode"); }
  void SelectMaterial(int i) { material = i; calls.push_back("SelectMaterial"); }
  void SetName(const std::string& n) { name = n; calls.push_back("SetName"); }
  void Paint(Color c) { colour = c; calls.push_back("Paint"); }
  void showIt(GameObject* g) { shown = g; calls.push_back("showIt"); }
  void Ping() { calls.push_back("Ping"); }
  // Throws without adding to calls, so a test can see what an action's exception does.
  void Broken() { throw std::runtime_error("the mixer is gone"); }
};

void registerUiTestComponents(ComponentRegistry& r);

struct UiFixture : ::testing::Test {
  // The process id and test name keep test processes running side by side out of each other's
  // folders.
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("moto-ui-" + std::to_string(::getpid()) + "-" +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::unique_ptr<World> world;
  std::function<void(Input&)> feed;
  GameObject* canvas = nullptr;

  UiFixture() {
    std::filesystem::create_directories(dir / "scenes");
    std::filesystem::create_directories(dir / "templates");
    auto reg = std::make_shared<ComponentRegistry>();
    registerUiTestComponents(*reg);
    WorldOptions o;
    o.contentDir = dir.string();
    o.registry = reg;
    o.consoleLog = false;
    world = std::make_unique<World>(o);
    world->addPhaseHook(Phase::HandInput, "test", [this] {
      if (feed) feed(world->get<Input>());
      feed = nullptr;
    });
  }
  ~UiFixture() override {
    // The world goes first: its hook holds a pointer to this fixture, and its content folder is
    // deleted next.
    world.reset();
    std::filesystem::remove_all(dir);
  }

  Input& input() { return world->get<Input>(); }
  Screen& screen() { return world->get<Screen>(); }
  UiSystem& ui() { return world->get<UiSystem>(); }

  // One frame, with `f` fed as the platform would.
  void frame(std::function<void(Input&)> f = {}) {
    feed = std::move(f);
    world->frame(1.0f / 60.0f);
  }
  void mouseDown(Vector2 p) {
    frame([p](Input& in) {
      // The position is set before the button, so the press lands at p and not where the mouse was
      // last.
      in.setMousePosition(p);
      in.setMouseButton(0, true);
    });
  }
  void mouseMove(Vector2 p) {
    frame([p](Input& in) { in.setMousePosition(p); });
  }
  void mouseUp(Vector2 p) {
    frame([p](Input& in) {
      in.setMousePosition(p);
      in.setMouseButton(0, false);
    });
  }
  void click(Vector2 p) {
    mouseDown(p);
    mouseUp(p);
  }
  void drag(Vector2 from, Vector2 to, int steps = 4) {
    mouseDown(from);
    // The last step has i equal to steps and lands exactly on the target. From y 450 to 150 in
    // four steps, the moves go to 375, 300, 225 and 150, one per frame.
    for (int i = 1; i <= steps; ++i) mouseMove(from + (to - from) * (static_cast<float>(i) / static_cast<float>(steps)));
    mouseUp(to);
  }

  // A 1280x720 canvas at reference 1280x720, so canvas units are pixels.
  GameObject* makeCanvas() {
    canvas = world->createObject("Canvas");
    canvas->addComponent<Canvas>();
    return canvas;
  }
  // A rectangle by its top-left corner and size in canvas units from the
  // canvas's top left.
  template <class T>
  T* widget(const std::string& name, float x, float y, float w, float h, GameObject* parent = nullptr) {
    GameObject* g = world->createObject(name, parent ? parent : canvas);
    auto* r = g->addComponent<RectTransform>();
    r->anchorMin = r->anchorMax = {0, 1};
    r->pivot = {0, 1};
    // Canvas y grows upward, so a distance down from the top is negated. With a parent given, x
    // and y count from that parent's top left.
    r->anchoredPosition = {x, -y};
    r->sizeDelta = {w, h};
    return g->addComponent<T>();
  }

  // The stream is a temporary, so the text is flushed and closed when the statement ends. The
  // folder in rel must exist; scenes and templates do.
  void file(const std::string& rel, const std::string& text) { std::ofstream(dir / rel) << text; }
  std::string errors() const {
    std::string all;
    for (auto& e : world->log().errors()) all += e + "\n";
    return all;
  }
};

}  // namespace moto::testing
