// The screens before the ride, in a window (Xvfb in CI, through
// with-display.sh): the consent question, the menu with each bike of the
// carousel on its stand, and the settings panel, on a desktop window
// (1280x720) and a phone's (2400x1080, 20:9). Each checks that the picture is
// a real one and that the main controls lie on screen and are drawn where
// the interface lays them out. The frames stay in screens/ to look at.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "engine/input/InputScript.h"
#include "engine/input/Screen.h"
#include "engine/scene/World.h"
#include "engine/ui/UiSystem.h"
#include "engine/ui/Widget.h"
#include "tests/game/WindowShot.h"
#include "tests/integration/GameRun.h"

namespace fs = std::filesystem;
using namespace moto;
using test::GameRun;
using Image = test::Picture;

namespace {

// Colours inside a rectangle, sampled every other pixel.
size_t distinctColours(const Image& img, const ScreenRect& r) {
  std::set<int> seen;
  for (int y = static_cast<int>(r.y); y < static_cast<int>(r.y + r.height); y += 2)
    for (int x = static_cast<int>(r.x); x < static_cast<int>(r.x + r.width); x += 2) {
      auto c = img.at(static_cast<float>(x), static_cast<float>(y));
      seen.insert(static_cast<int>(c.r * 31) << 10 | static_cast<int>(c.g * 31) << 5 | static_cast<int>(c.b * 31));
    }
  return seen.size();
}

// How many of a widget's four edges show in the picture: just inside differs
// from just outside.
int edgesShown(const Image& img, const ScreenRect& r) {
  const float in = 5, out = 5;
  const Vector2 c = r.center();
  const std::pair<Vector2, Vector2> probes[] = {
      {{r.x + in, c.y}, {r.x - out, c.y}},
      {{r.x + r.width - in, c.y}, {r.x + r.width + out, c.y}},
      {{c.x + r.width * 0.3f, r.y + in}, {c.x + r.width * 0.3f, r.y - out}},
      {{c.x + r.width * 0.3f, r.y + r.height - in}, {c.x + r.width * 0.3f, r.y + r.height + out}},
  };
  int n = 0;
  for (auto& [i, o] : probes) n += img.at(i.x, i.y).distance(img.at(o.x, o.y)) > 0.03f;
  return n;
}

// The interface of `scene` laid out headless on a screen of w x h after the
// script has played for `seconds`: each widget's rectangle by object path.
std::map<std::string, ScreenRect> layoutOf(const std::string& scene, int w, int h, const std::string& script,
                                           double seconds) {
  auto made = test::makeGameWorld();
  World& world = *made;
  world.setWaitForBackgroundLoads(true);
  world.get<Screen>().width = w;
  world.get<Screen>().height = h;
  world.loadSceneNow(scene);
  auto parsed = parseInputScript(script, "layout");
  ScriptPlayer player(world, parsed.events);
  for (int i = 0; i < static_cast<int>(seconds * 60); ++i) world.frame(1.0f / 60);
  std::map<std::string, ScreenRect> out;
  for (auto& p : world.get<UiSystem>().layout())
    if (p.widget) out[p.widget->gameObject().path()] = p.rect;
  return out;
}

struct MenuScreen : test::GameScreenTest {
  MenuScreen() : GameScreenTest("moto-menuscreen-") {}
  // Runs the game from `scene` with `script` until `seconds` of game time on a
  // fresh profile, and keeps the last frame as screens/NAME.png.
  GameRun shoot(const std::string& name, const std::string& scene, const std::string& script, double seconds,
                const std::string& size) {
    fs::remove_all(dir / "profile");
    // Low quality and long frames: the software renderer of a virtual display
    // is slow at 2400x1080, and nothing here is about shadows or smoothness.
    return play(name, script, seconds,
                "--scene " + scene + " --size " + size + " --quality 2 --dt 0.05 --frames 400");
  }
};

struct Size {
  int w, h;
  const char* name;
};
const Size kSizes[] = {{1280, 720, "1280x720"}, {2400, 1080, "2400x1080"}};

// Every named control inside the picture; with `drawn`, also drawn on its
// whole rectangle (buttons and panels; a slider or toggle draws less).
void controlsOnScreen(const Image& img, const std::map<std::string, ScreenRect>& layout,
                      const std::vector<std::string>& paths, bool drawn = true) {
  for (const std::string& p : paths) {
    SCOPED_TRACE(p);
    auto it = layout.find(p);
    ASSERT_TRUE(it != layout.end()) << "not laid out";
    const ScreenRect& r = it->second;
    EXPECT_GE(r.x, 0);
    EXPECT_GE(r.y, 0);
    EXPECT_LE(r.x + r.width, static_cast<float>(img.w));
    EXPECT_LE(r.y + r.height, static_cast<float>(img.h));
    if (drawn) {
      EXPECT_GE(edgesShown(img, r), 3) << "not drawn where it is laid out";
    }
  }
}

// No two of these overlap: a control hidden under another can't be pressed.
void apart(const std::map<std::string, ScreenRect>& layout, const std::vector<std::string>& paths) {
  for (size_t i = 0; i < paths.size(); ++i)
    for (size_t j = i + 1; j < paths.size(); ++j) {
      const ScreenRect &a = layout.at(paths[i]), &b = layout.at(paths[j]);
      const bool overlap = a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
      EXPECT_FALSE(overlap) << paths[i] << " overlaps " << paths[j];
    }
}

}  // namespace

TEST_F(MenuScreen, TheConsentQuestionIsOnScreenAtBothSizes) {
  for (const Size& sz : kSizes) {
    SCOPED_TRACE(sz.name);
    GameRun s = shoot(std::string("consent-") + sz.name, "Loading", "", 1.6, sz.name);
    REQUIRE_SCREEN(s);
    ASSERT_EQ(s.shot.w, sz.w);
    auto layout = layoutOf("Loading", sz.w, sz.h, "", 1.6);
    ASSERT_TRUE(layout.count("UI/ConsentPopup/Accept")) << "the question is asked";
    controlsOnScreen(s.shot, layout, {"UI/ConsentPopup", "UI/ConsentPopup/Accept", "UI/ConsentPopup/Refuse",
                                     "UI/ConsentPopup/PrivacyPolicy"});
    apart(layout, {"UI/ConsentPopup/Accept", "UI/ConsentPopup/Refuse", "UI/ConsentPopup/PrivacyPolicy"});
  }
}

TEST_F(MenuScreen, EachBikeTurnsOnItsStandWithItsCardAndTheMenuFits) {
  const std::vector<std::string> menu = {"UI/Name/Field",        "UI/Name/Save",       "UI/Carousel/Previous",
                                         "UI/Carousel/Next",     "UI/Carousel/Select", "UI/Carousel/Ride",
                                         "UI/Side/Settings",     "UI/Side/QuickPick",  "UI/Side/StuntYard",
                                         "UI/Side/Online",       "UI/Side/Quit"};
  struct Case {
    Size sz;
    int bike;
  } cases[] = {{kSizes[0], 0}, {kSizes[0], 1}, {kSizes[0], 2}, {kSizes[0], 3}, {kSizes[1], 3}};
  for (const Case& c : cases) {
      const Size& sz = c.sz;
      const int bike = c.bike;
      SCOPED_TRACE(std::string(sz.name) + " bike " + std::to_string(bike));
      std::string script;
      for (int i = 0; i < bike; ++i) script += "0." + std::to_string(i + 1) + " click UI/Carousel/Next\n";
      // Clicked at the frames' own times, headless and on screen alike.
      GameRun s = shoot("menu-bike" + std::to_string(bike) + "-" + sz.name, "Menu", script, 1.5, sz.name);
      REQUIRE_SCREEN(s);
      auto layout = layoutOf("Menu", sz.w, sz.h, script, 1.5);
      controlsOnScreen(s.shot, layout, menu, false);
      controlsOnScreen(s.shot, layout, {"UI/Name", "UI/Name/Save", "UI/Carousel/Previous", "UI/Carousel/Next",
                                       "UI/Carousel/Ride", "UI/Side/Settings", "UI/Side/Quit"});
      apart(layout, menu);
      // The bike on its stand: the middle of the picture is full of detail.
      const ScreenRect middle{sz.w * 0.35f, sz.h * 0.2f, sz.w * 0.3f, sz.h * 0.5f};
      EXPECT_GT(distinctColours(s.shot, middle), 60u) << "no bike on the stand";
      const bool locked = bike >= 2;
      const std::string panel = bike == 2 ? "UI/Subscribe0" : "UI/Subscribe1";
      EXPECT_EQ(layout.count(panel + "/Unlock") == 1, locked);
      if (locked) {
        controlsOnScreen(s.shot, layout, {panel, panel + "/Unlock"});
        std::vector<std::string> all = menu;
        all.push_back(panel);
        apart(layout, all);
      }
    }
}

TEST_F(MenuScreen, TheSettingsPanelFitsTheMenuAndTheRide) {
  const std::vector<std::string> controls = {"Volume", "High", "Medium", "Low", "Shadows", "RenderDistance",
                                             "Joystick", "SchemeJoystick", "SchemeArrows", "Language", "AdsSettings", "Close"};
  struct Where {
    const char* scene;
    const char* open;
    const char* root;
  } places[] = {{"Menu", "0.2 click UI/Side/Settings\n", "UI/SettingsPanel/"},
                {"CenaPlay", "0.8 click HUD/Pause\n", "HUD/SettingsPanel/"}};
  struct Case {
    Size sz;
    Where w;
  } cases[] = {{kSizes[0], places[0]}, {kSizes[1], places[0]}, {kSizes[1], places[1]}};
  for (const Case& c : cases) {
      const Size& sz = c.sz;
      const Where& w = c.w;
      SCOPED_TRACE(std::string(sz.name) + " " + w.scene);
      GameRun s = shoot(std::string("settings-") + w.scene + "-" + sz.name, w.scene, w.open, 1.5, sz.name);
      REQUIRE_SCREEN(s);
      auto layout = layoutOf(w.scene, sz.w, sz.h, w.open, 1.5);
      std::vector<std::string> paths;
      for (const std::string& c : controls) paths.push_back(std::string(w.root) + c);
      controlsOnScreen(s.shot, layout, paths, false);
      controlsOnScreen(s.shot, layout, {std::string(w.root) + "High", std::string(w.root) + "Low",
                                       std::string(w.root) + "AdsSettings", std::string(w.root) + "Close"});
      apart(layout, paths);
      if (std::string(w.scene) == "CenaPlay")
        controlsOnScreen(s.shot, layout, {std::string(w.root) + "SpawnRow/Spawn0", std::string(w.root) + "SpawnRow/Spawn2"});
    }
}
