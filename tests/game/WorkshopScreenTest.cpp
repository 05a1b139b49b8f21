// The workshop on screen, in a real window (Xvfb in CI, through
// with-display.sh): the offline ride in the city with the bike brought to the
// workshop spot, the enter button, the category list, each category's camera
// framing, the paint panel with the picker open, and the bike before and after
// a paint job. Skips when no window can be opened; the shots are kept under
// the build folder (screens/) to look at. Every frame is drawn by a software
// renderer in CI, so it runs on a fixed 0.05 s frame and waits in seconds of
// game time, no longer than the camera's glide needs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <utility>

#include "engine/EngineComponents.h"
#include "engine/physics/Rigidbody.h"
#include "engine/platform/Preferences.h"
#include "engine/platform/Window.h"
#include "engine/render/Camera.h"
#include "engine/render/Material.h"
#include "engine/render/MeshRenderer.h"
#include "engine/scene/ComponentRegistry.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Transform.h"
#include "engine/scene/World.h"
#include "engine/ui/Button.h"
#include "engine/ui/ColorPicker.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/UiSystem.h"
#include "engine/core/ColorText.h"
#include "engine/input/Input.h"
#include "engine/scene/Phase.h"
#include "game/GameComponents.h"
#include "game/camera/FreeLookRig.h"
#include "game/garage/ModPiece.h"
#include "game/garage/Workshop.h"
#include "game/rider/aiaiacontrolador.h"
#include "game/rider/mlkcaido.h"
#include "tests/game/WindowShot.h"

namespace moto {
namespace {

using test::Shot;

struct WorkshopScreen : ::testing::Test {
  std::unique_ptr<World> world;
  std::unique_ptr<Window> window;
  game::mecanica* bike = nullptr;
  game::modifica* spot = nullptr;

  void SetUp() override {
    world = test::makeGameWorld();
    world->get<Preferences>().setInt("Mode", 2);
    world->get<Preferences>().setInt("IdBike", bikeIndex());
    profile(world->get<Preferences>());
    std::string error;
    window = test::openTestWindow(*world, windowSize().first, windowSize().second, "motogame workshop test", error);
    if (!window) GTEST_SKIP() << "no window here: " << error;
    world->addPhaseHook(Phase::HandInput, "test", [this] {
      if (feed) feed(world->get<Input>());
      feed = nullptr;
    });
    ASSERT_TRUE(world->loadSceneNow("JogoCena"));
    for (int i = 0; i < 100 && !game::mecanica::Owner(*world); ++i) frames(1);
    bike = game::mecanica::Owner(*world).get();
    spot = game::modifica::Instance(*world).get();
    ASSERT_TRUE(bike && spot && spot->oficinaPlace);
  }
  virtual int bikeIndex() const { return 0; }
  virtual std::pair<int, int> windowSize() const { return {960, 540}; }
  virtual void profile(Preferences&) {}
  void TearDown() override {
    window.reset();
    world.reset();
  }
  std::function<void(Input&)> feed;
  // One frame with `f` fed as the window would.
  void input(std::function<void(Input&)> f) {
    feed = std::move(f);
    frames(1);
  }
  void press(Vector2 p) {
    input([p](Input& in) {
      in.setMousePosition(p);
      in.setMouseButton(0, true);
    });
    input([p](Input& in) { in.setMouseButton(0, false); });
  }
  void key(Key k) {
    input([k](Input& in) { in.setKey(k, true); });
    input([k](Input& in) { in.setKey(k, false); });
  }
  static constexpr float kDt = 0.05f;
  void frames(int n) {
    for (int i = 0; i < n; ++i) {
      window->beginFrame();
      world->frame(kDt);
      window->endFrame();
    }
  }
  void seconds(float s) { frames(static_cast<int>(std::ceil(s / kDt))); }
  // The workshop's orbit has brought the camera to its framing.
  void expectFramed(const std::string& what) {
    game::FreeLookRig* rig = game::mecanica::shared(*world).CMFreelook.get();
    Camera* cam = Camera::main(*world);
    ASSERT_TRUE(rig && cam);
    EXPECT_LT((cam->transform().position() - rig->wantedPosition()).magnitude(), 0.25f) << what;
  }
  Shot shot(const std::string& name) {
    frames(1);
    return test::lastShot(*window, name);
  }
  // Rides there the short way: every body of the bike moves together.
  void bringBikeTo(const Vector3& at) {
    auto* rb = bike->gameObject().getComponent<Rigidbody>();
    const Vector3 offset = at - rb->position();
    for (Rigidbody* b : bike->gameObject().getComponentsInChildren<Rigidbody>(true)) {
      b->setPosition(b->position() + offset);
      b->setVelocity({});
    }
  }
  // Inactive objects too: the root by name, then the path below it.
  GameObject* obj(const std::string& path) {
    const size_t slash = path.find('/');
    GameObject* root = nullptr;
    for (GameObject* g : world->roots())
      if (g->name() == path.substr(0, slash)) root = g;
    if (!root || slash == std::string::npos) return root;
    Transform* t = root->transform().find(path.substr(slash + 1));
    return t ? &t->gameObject() : nullptr;
  }
  void click(const std::string& path) {
    GameObject* g = obj(path);
    ASSERT_TRUE(g) << path;
    auto* b = g->getComponent<Button>();
    ASSERT_TRUE(b) << path;
    b->onClick.invoke(*world);
    frames(2);
  }
  std::string errors() const {
    std::string all;
    for (auto& e : world->log().errors()) all += e + "\n";
    return all;
  }
};

TEST_F(WorkshopScreen, EnterBrowseFramePaintAndLeave) {
  GameObject* enter = obj("WorkshopEnter/Enter");
  ASSERT_TRUE(enter);
  frames(2);
  EXPECT_FALSE(enter->activeSelf()) << "far from the spot";
  const Vector3 place = spot->oficinaPlace->transform().position();
  bringBikeTo(place + Vector3{0, 0.2f, -3.5f});
  frames(5);
  EXPECT_FALSE(enter->activeSelf()) << "3.5 m away";
  // The quick way there: the pause panel's button puts the bike before the spot.
  click("HUD/Pause");
  ASSERT_TRUE(obj("HUD/SettingsPanel/WorkshopRow")->activeInHierarchy());
  shot("workshop-settings-button");
  click("HUD/SettingsPanel/WorkshopRow/GoToWorkshop");
  click("HUD/SettingsPanel/Close");
  seconds(1.0f);
  EXPECT_TRUE(enter->activeSelf()) << "2 m away";
  shot("workshop-enter-button");
  // Thrown off the bike: no button.
  auto* crash = bike->gameObject().getComponent<game::mlkcaido>();
  ASSERT_TRUE(crash);
  crash->dislodged = true;
  frames(2);
  EXPECT_FALSE(enter->activeSelf());
  crash->dislodged = false;
  frames(2);
  ASSERT_TRUE(enter->activeSelf());

  click("WorkshopEnter/Enter");
  seconds(0.5f);
  EXPECT_TRUE(bike->isOnShop.value());
  EXPECT_FALSE(enter->activeSelf());
  EXPECT_TRUE(obj("WorkshopScreen")->activeSelf());
  EXPECT_FALSE(obj("HUD")->activeSelf());
  EXPECT_FALSE(crash->enabled()) << "no crashes in the workshop";
  const Vector3 held = bike->transform().position();
  EXPECT_LT(std::hypot(held.x - place.x, held.z - place.z), 0.05f) << "held on the spot";
  GameObject* list = obj("WorkshopScreen/Side/List");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->transform().childCount(), bike->categories.size());
  shot("workshop-categories");

  // Each category frames its part.
  for (size_t i = 0; i < bike->categories.size(); ++i) {
    click("WorkshopScreen/Side/List/Category" + std::to_string(i));
    seconds(0.5f);
    expectFramed(bike->categories[i]->categoryName);
    EXPECT_EQ(list->transform().childCount(), bike->categories[i]->pieces.size());
    shot("workshop-framing-" + bike->categories[i]->categoryName);
    click("WorkshopScreen/Side/Back");
    EXPECT_TRUE(bike->isOnShop.value()) << "back from a piece list stays in the workshop";
  }

  // The exhaust: the megaphone, painted green.
  size_t exhaust = 0;
  while (exhaust < bike->categories.size() && bike->categories[exhaust]->categoryName != "EXHAUST") ++exhaust;
  ASSERT_LT(exhaust, bike->categories.size());
  click("WorkshopScreen/Side/List/Category" + std::to_string(exhaust));
  click("WorkshopScreen/Side/List/Piece2");
  seconds(0.6f);
  expectFramed("the exhaust, before the paint job");
  game::ascategorio* cat = bike->categories[exhaust].get();
  EXPECT_EQ(cat->active.value(), 2);
  ASSERT_TRUE(obj("WorkshopScreen/Paint")->activeSelf());
  auto* drop = obj("WorkshopScreen/Paint/Slot")->getComponent<Dropdown>();
  EXPECT_EQ(drop->options, (std::vector<std::string>{"Primary", "Secondary"}));
  game::ModPiece* mega = cat->pieces[2].get();
  const Shot before = shot("workshop-picker-before-paint");
  auto* picker = obj("WorkshopScreen/Paint/Picker")->getComponent<ColorPicker>();
  const Color green{0.1f, 0.85f, 0.2f, 1};
  picker->setColor(green);
  frames(2);
  EXPECT_EQ(mega->PrimaryColor.mat()->color, green);
  EXPECT_NE(mega->primary.value(), green) << "committed only when the workshop moves on";
  const Shot after = shot("workshop-picker-after-paint");
  // The painted pipe (its ends: the muffler in the middle is the secondary
  // slot) turns green on screen; the picker's own square is left out.
  int greener = 0;
  for (int y = 0; y < after.h; ++y)
    for (int x = 0; x < after.w * 2 / 3; ++x) {
      const Color a = after.at(x, y), b = before.at(x, y);
      greener += a.g - b.g > 0.15f && a.r < b.r ? 1 : 0;
    }
  EXPECT_GT(greener, 10) << "the camera may still glide: the material colour is checked above";

  // The rest of the picker, as a player uses it: a press on the square, a
  // typed colour refused, one taken, and a tap on a swatch of the ones before.
  const ScreenRect pr = picker->screenRect();
  const float scale = picker->canvasScale();
  const ScreenRect sq = picker->squareRect(pr, scale);
  press({sq.x + sq.width * 0.62f, sq.y + sq.height * 0.2f});
  const Color blue = picker->color();
  EXPECT_GT(blue.b, blue.g);
  EXPECT_EQ(mega->PrimaryColor.mat()->color, blue);
  ASSERT_TRUE(picker->hexField);
  InputField* hex = picker->hexField.get();
  press(hex->screenRect().center());
  ASSERT_TRUE(hex->isFocused());
  hex->setTextWithoutNotify("");
  world->get<UiSystem>().typeText("#12zz34");
  key(Key::Return);
  EXPECT_TRUE(picker->hexRefused());
  EXPECT_EQ(mega->PrimaryColor.mat()->color, blue) << "no colour, no paint";
  shot("workshop-picker-hex-refused");
  press(hex->screenRect().center());
  hex->setTextWithoutNotify("");
  world->get<UiSystem>().typeText("#ff8000");
  key(Key::Return);
  EXPECT_FALSE(picker->hexRefused());
  EXPECT_EQ(formatHexColor(mega->PrimaryColor.mat()->color), "#ff8000ff");
  ASSERT_GE(picker->recentColors().size(), 2u);
  shot("workshop-picker-swatches");
  press(picker->swatchRect(pr, 1, scale).center());  // the blue of before
  EXPECT_EQ(formatHexColor(mega->PrimaryColor.mat()->color), formatHexColor(blue));
  const Color final = mega->PrimaryColor.mat()->color;

  click("WorkshopScreen/Side/Back");
  EXPECT_EQ(mega->primary.value(), final) << "back commits the piece's colours";
  EXPECT_TRUE(bike->isOnShop.value());
  click("WorkshopScreen/Side/Back");
  seconds(0.5f);
  EXPECT_FALSE(bike->isOnShop.value());
  EXPECT_TRUE(obj("HUD")->activeSelf());
  EXPECT_FALSE(obj("WorkshopScreen")->activeSelf());
  EXPECT_TRUE(crash->enabled());
  shot("workshop-left-painted");
  std::string recent;
  for (const Color& c : picker->recentColors()) recent += (recent.empty() ? "" : ",") + formatHexColor(c);
  EXPECT_EQ(world->get<Preferences>().getString("workshop.recentColours"), recent) << "the swatches are kept";
  EXPECT_EQ(errors(), "");
}

// The piece list as a player reads it: each piece's own icon beside its name
// and the piece on the bike marked; choosing another moves the mark, and the
// list opens again with the mark where the choice is.
TEST_F(WorkshopScreen, PieceButtonsShowTheirIconsAndMarkTheFittedPiece) {
  ASSERT_TRUE(spot->BringBikeNear());
  seconds(0.5f);
  click("WorkshopEnter/Enter");
  seconds(0.3f);
  ASSERT_TRUE(bike->isOnShop.value());
  size_t tank = 0;
  while (tank < bike->categories.size() && bike->categories[tank]->categoryName != "TANK") ++tank;
  ASSERT_LT(tank, bike->categories.size());
  game::ascategorio* cat = bike->categories[tank].get();
  const std::string list = "WorkshopScreen/Side/List/";
  auto marked = [&] {
    std::vector<int> m;
    for (size_t i = 0; i < cat->pieces.size(); ++i) {
      GameObject* b = obj(list + "Piece" + std::to_string(i));
      if (b && game::garagemnooff::IsMarkedFitted(*b)) m.push_back(static_cast<int>(i));
    }
    return m;
  };
  click(list + "Category" + std::to_string(tank));
  seconds(0.5f);
  EXPECT_EQ(marked(), std::vector<int>{0}) << "the stock tank is on the bike";
  const Shot s = shot("workshop-piece-icons");
  for (size_t i = 0; i < cat->pieces.size(); ++i) {
    GameObject* icon = obj(list + "Piece" + std::to_string(i) + "/Icon");
    ASSERT_TRUE(icon && icon->activeInHierarchy()) << i;
    auto* img = icon->getComponent<Image>();
    ASSERT_TRUE(img && img->sprite) << i;
    EXPECT_EQ(img->sprite, cat->pieces[i]->pieceImg);
    // Drawn: the icon's light tile where the button behind it is dark.
    const ScreenRect r = img->screenRect();
    float light = 0;
    int n = 0;
    for (int y = static_cast<int>(r.y); y < static_cast<int>(r.y + r.height); ++y)
      for (int x = static_cast<int>(r.x); x < static_cast<int>(r.x + r.width); ++x, ++n) {
        const Color c = s.at(x, y);
        light += (c.r + c.g + c.b) / 3;
      }
    ASSERT_GT(n, 100) << "the icon has room on screen";
    EXPECT_GT(light / static_cast<float>(n), 0.4f) << "piece " << i << "'s icon is on screen";
  }
  auto* first = obj(list + "Piece0")->getComponent<Button>();
  auto* third = obj(list + "Piece2")->getComponent<Button>();
  const Color plain = third->normalColor;
  EXPECT_NE(first->normalColor, plain) << "the fitted piece's button stands out";
  click(list + "Piece2");
  EXPECT_EQ(cat->active.value(), 2);
  EXPECT_EQ(marked(), std::vector<int>{2}) << "the mark moves to the piece chosen";
  EXPECT_EQ(first->normalColor, plain);
  shot("workshop-piece-marked");
  click("WorkshopScreen/Side/Back");
  click(list + "Category" + std::to_string(tank));
  EXPECT_EQ(marked(), std::vector<int>{2}) << "the list opens with the fitted piece marked";
  EXPECT_EQ(errors(), "");
}

// With the paint panel open, the bike is framed in the part of the screen the
// two panels leave free, on a 16:9 screen and on a wide phone (2400x1080,
// drawn here at half size: the canvas scales with the window, so the layout is
// the same), for each category's framing.
struct FramedBesideThePanels : WorkshopScreen, ::testing::WithParamInterface<std::pair<int, int>> {
  std::pair<int, int> windowSize() const override { return GetParam(); }
};

TEST_P(FramedBesideThePanels, TheWholeBikeIsInViewBetweenThem) {
  ASSERT_TRUE(spot->BringBikeNear());
  seconds(0.5f);
  click("WorkshopEnter/Enter");
  seconds(0.3f);
  ASSERT_TRUE(bike->isOnShop.value());
  Camera* cam = Camera::main(*world);
  ASSERT_TRUE(cam);
  const std::string size = std::to_string(GetParam().first) + "x" + std::to_string(GetParam().second);
  for (size_t i = 0; i < bike->categories.size(); ++i) {
    const std::string name = bike->categories[i]->categoryName;
    SCOPED_TRACE(name);
    click("WorkshopScreen/Side/List/Category" + std::to_string(i));
    click("WorkshopScreen/Side/List/Piece1");
    seconds(1.5f);
    GameObject* paint = obj("WorkshopScreen/Paint");
    ASSERT_TRUE(paint->activeInHierarchy());
    const float left = obj("WorkshopScreen/Side")->getComponent<Image>()->screenRect().x +
                       obj("WorkshopScreen/Side")->getComponent<Image>()->screenRect().width;
    const float right = paint->getComponent<Image>()->screenRect().x;
    // Every drawn part of the bike, corner by corner.
    float lo = 1e9f, hi = -1e9f, top = 1e9f, bottom = -1e9f;
    for (MeshRenderer* r : bike->gameObject().getComponentsInChildren<MeshRenderer>()) {
      if (!r->enabled()) continue;
      const Bounds b = r->worldBounds();
      for (int c = 0; c < 8; ++c) {
        const Vector3 corner{c & 1 ? b.max().x : b.min().x, c & 2 ? b.max().y : b.min().y, c & 4 ? b.max().z : b.min().z};
        const Vector3 sp = cam->worldToScreenPoint(corner);
        ASSERT_GT(sp.z, 0) << "in front of the camera";
        lo = std::min(lo, sp.x), hi = std::max(hi, sp.x), top = std::min(top, sp.y), bottom = std::max(bottom, sp.y);
      }
    }
    const float slack = 0.02f * static_cast<float>(GetParam().first);
    std::printf("%s %s: bike %.0f..%.0f between %.0f..%.0f, %.0f..%.0f high\n", size.c_str(), name.c_str(), lo, hi, left,
                right, top, bottom);
    EXPECT_GE(lo, left - slack) << "under the piece list";
    EXPECT_LE(hi, right + slack) << "under the paint panel";
    EXPECT_GE(top, -slack);
    EXPECT_LE(bottom, static_cast<float>(GetParam().second) + slack);
    EXPECT_GT(std::max((hi - lo) / (right - left), (bottom - top) / static_cast<float>(GetParam().second)), 0.4f)
        << "not lost in the distance";
    shot("workshop-framed-" + size + "-" + name);
    click("WorkshopScreen/Side/Back");
  }
  EXPECT_EQ(errors(), "");
}

INSTANTIATE_TEST_SUITE_P(Screens, FramedBesideThePanels,
                         ::testing::Values(std::pair<int, int>{960, 540}, std::pair<int, int>{1200, 540}));

// The other carousel bikes in the workshop: their categories, a swapped tank
// and exhaust, framed as the player sees them.
struct OtherBikeInWorkshop : WorkshopScreen, ::testing::WithParamInterface<int> {
  int bikeIndex() const override { return GetParam(); }
  // Swatches kept from an earlier session, one of them spoilt.
  void profile(Preferences& p) override { p.setString("workshop.recentColours", "#ff0000ff,#12zz34,#00ff00ff"); }
};

TEST_P(OtherBikeInWorkshop, SwapsTheTankAndTheExhaust) {
  const std::string name = "Bike" + std::to_string(GetParam());
  ASSERT_EQ(bike->gameObject().templateName(), name);
  // The rider's drawn parts: off the bike in the workshop, so the camera sees
  // the tank and the seat; back on it when the bike leaves.
  auto* rider = bike->gameObject().getComponentInChildren<game::aiaiacontrolador>(true);
  ASSERT_TRUE(rider);
  auto drawn = [&] {
    int n = 0;
    for (MeshRenderer* r : rider->gameObject().getComponentsInChildren<MeshRenderer>(true))
      n += r->enabled() && r->gameObject().activeInHierarchy();
    return n;
  };
  ASSERT_TRUE(spot->BringBikeNear());
  seconds(0.5f);
  const int seated = drawn();
  EXPECT_GT(seated, 0);
  click("WorkshopEnter/Enter");
  seconds(0.3f);
  ASSERT_TRUE(bike->isOnShop.value());
  EXPECT_EQ(drawn(), 0) << "the rider is off the bike in the workshop";
  ASSERT_GE(bike->categories.size(), 5u);
  for (const auto& [category, piece] : {std::pair<std::string, int>{"TANK", 1}, {"EXHAUST", 2}}) {
    size_t i = 0;
    while (i < bike->categories.size() && bike->categories[i]->categoryName != category) ++i;
    ASSERT_LT(i, bike->categories.size()) << category;
    click("WorkshopScreen/Side/List/Category" + std::to_string(i));
    click("WorkshopScreen/Side/List/Piece" + std::to_string(piece));
    seconds(0.5f);
    expectFramed(category);
    EXPECT_EQ(bike->categories[i]->active.value(), piece);
    EXPECT_TRUE(bike->categories[i]->pieces[static_cast<size_t>(piece)]->gameObject().activeInHierarchy());
    if (category == "TANK") {
      auto* picker = obj("WorkshopScreen/Paint/Picker")->getComponent<ColorPicker>();
      ASSERT_EQ(picker->recentColors().size(), 2u) << "the kept swatches, less what is no colour";
      EXPECT_EQ(formatHexColor(picker->recentColors()[1]), "#00ff00ff");
    }
    shot("workshop-" + name + "-" + category);
    click("WorkshopScreen/Side/Back");
  }
  // The seat, with nobody on it.
  size_t seat = 0;
  while (seat < bike->categories.size() && bike->categories[seat]->categoryName != "SEAT") ++seat;
  ASSERT_LT(seat, bike->categories.size());
  click("WorkshopScreen/Side/List/Category" + std::to_string(seat));
  seconds(0.5f);
  expectFramed("SEAT");
  shot("workshop-" + name + "-SEAT");
  click("WorkshopScreen/Side/Back");
  click("WorkshopScreen/Side/Back");
  EXPECT_FALSE(bike->isOnShop.value());
  EXPECT_EQ(drawn(), seated) << "back on the bike";
  EXPECT_EQ(errors(), "");
}

INSTANTIATE_TEST_SUITE_P(Bikes, OtherBikeInWorkshop, ::testing::Values(1, 2, 3));

}  // namespace
}  // namespace moto
