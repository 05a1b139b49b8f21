// The interface drawn into a real window (Xvfb when there is no display, by
// with-display.sh). Each test skips when no window can be opened.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/input/Screen.h"
#include "engine/platform/Window.h"
#include "engine/scene/World.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Sprite.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiSystem.h"
#include "tests/engine/platform/WindowFixture.h"

using namespace moto;
using moto::test::Shot;

namespace {

// The canvas reference of 320x240 equals the window size the shots are checked against, so a
// canvas unit is one pixel and test coordinates can be worked out by hand.
struct UiOnScreen : test::WindowFixture {
  UiOnScreen() : WindowFixture("motogame interface test") {}
  GameObject* canvas = nullptr;

  void SetUp() override {
    WindowFixture::SetUp();
    // A skip in the base SetUp just returns from that function, so this one has to stop by itself
    // before it touches the world.
    if (IsSkipped()) return;
    canvas = world->createObject("Canvas");
    canvas->addComponent<Canvas>()->referenceResolution = {320, 240};
  }
  template <class T>
  T* at(const char* name, Vector2 anchor, Vector2 pos, Vector2 size) {
    GameObject* g = world->createObject(name, canvas);
    auto* r = g->addComponent<RectTransform>();
    // With anchor and pivot at the same point, pos is the gap between the widget's corner and the
    // same corner of the canvas. Y grows upward here: {1, 0} with {-10, 10} and size 100x60 covers
    // x 210 to 310 and, counted down the shot, y 170 to 230.
    r->anchorMin = r->anchorMax = r->pivot = anchor;
    r->anchoredPosition = pos;
    r->sizeDelta = size;
    return g->addComponent<T>();
  }
};

TEST_F(UiOnScreen, WidgetsAppearWhereTheirRectanglesAre) {
  auto* button = at<Button>("Go", {1, 0}, {-10, 10}, {100, 60});
  button->normalColor = {0.9f, 0.1f, 0.1f, 1};
  button->text = "GO";
  auto* square = at<Image>("Square", {0, 1}, {10, -10}, {80, 80});
  square->color = {0.1f, 0.9f, 0.1f, 1};
  auto* picture = at<Image>("Picture", {0, 0}, {10, 10}, {60, 60});
  std::vector<uint8_t> blue(4 * 4 * 4);
  for (size_t i = 0; i < blue.size(); i += 4) blue[i + 2] = blue[i + 3] = 255;
  picture->sprite = std::make_shared<Sprite>("blue", 4, 4, blue);
  auto* label = at<Text>("Speed", {0.5f, 0.5f}, {0, 0}, {200, 80});
  label->text = "888";
  label->fontSize = 60;

  const Shot s = shot();
  ASSERT_EQ(s.w, 320);
  ASSERT_EQ(s.h, 240);
  EXPECT_TRUE(world->log().errors().empty()) << errors();

  // The button's fill, away from its rounded corners and its label.
  const Color b = s.at(320 - 10 - 90, 240 - 10 - 30);
  EXPECT_GT(b.r, 0.7f);
  EXPECT_LT(b.g, 0.3f);
  const Color g = s.at(50, 50);
  EXPECT_GT(g.g, 0.7f);
  EXPECT_LT(g.r, 0.3f);
  // Picture covers x 10 to 70 and y 170 to 230, so (40, 200) is its centre.
  const Color p = s.at(40, 240 - 40);
  EXPECT_GT(p.b, 0.7f);
  EXPECT_LT(p.r, 0.3f);
  // Some of the text's pixels are bright white, on the dark background.
  int bright = 0;
  // The label's box is centred on (160, 120). The exact glyph shapes are not checked, just that
  // more than 50 of these 4800 pixels are lit.
  for (int y = 100; y < 140; ++y)
    for (int x = 100; x < 220; ++x) bright += s.at(static_cast<float>(x), static_cast<float>(y)).r > 0.8f ? 1 : 0;
  EXPECT_GT(bright, 50);
  // Nothing drawn in between.
  EXPECT_LT(s.at(160, 20).r + s.at(160, 20).g, 0.6f);
}

TEST_F(UiOnScreen, HiddenWidgetsAreNotDrawnAndDrawingSurvivesReleasingTheGpu) {
  auto* square = at<Image>("Square", {0.5f, 0.5f}, {0, 0}, {100, 100});
  square->color = {1, 1, 1, 1};
  EXPECT_GT(shot().at(160, 120).r, 0.9f);
  square->gameObject().setActive(false);
  EXPECT_LT(shot().at(160, 120).r, 0.5f);
  square->gameObject().setActive(true);
  // The widget and its world stay as they are; the next shot has to draw correctly after the GPU
  // side was let go.
  world->get<UiSystem>().releaseGpu();
  EXPECT_GT(shot().at(160, 120).r, 0.9f);
  EXPECT_TRUE(world->log().errors().empty()) << errors();
}

}  // namespace
