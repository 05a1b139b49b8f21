// Layouts follow the screen: anchors, the canvas scaler and nested rectangles.
#include <cmath>

#include "UiFixture.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"

using namespace moto;
using namespace moto::testing;

namespace {

struct ScreenSize {
  int w, h;
};
[[maybe_unused]] void PrintTo(const ScreenSize& s, std::ostream* os) { *os << s.w << "x" << s.h; }

class CornerTest : public UiFixture, public ::testing::WithParamInterface<ScreenSize> {};

// A button anchored to the bottom-right corner, 20 units in from both edges.
TEST_P(CornerTest, BottomRightButtonKeepsItsCornerAfterAResize) {
  makeCanvas();
  GameObject* g = world->createObject("Respawn", canvas);
  auto* r = g->addComponent<RectTransform>();
  r->anchorMin = r->anchorMax = {1, 0};
  r->pivot = {1, 0};
  r->anchoredPosition = {-20, 20};
  r->sizeDelta = {160, 100};
  auto* b = g->addComponent<Button>();
  int clicks = 0;
  b->onClick.addListener([&] { ++clicks; });

  frame();  // laid out at 1280x720 first
  const ScreenSize s = GetParam();
  screen().width = s.w;
  screen().height = s.h;
  frame();

  const float scale = std::exp2((std::log2(s.w / 1280.0f) + std::log2(s.h / 720.0f)) * 0.5f);
  const ScreenRect rect = b->screenRect();
  EXPECT_NEAR(rect.x + rect.width, s.w - 20 * scale, 0.01f);
  EXPECT_NEAR(rect.y + rect.height, s.h - 20 * scale, 0.01f);
  EXPECT_NEAR(rect.width, 160 * scale, 0.01f);
  EXPECT_NEAR(rect.height, 100 * scale, 0.01f);
  EXPECT_GE(rect.x, 0);
  EXPECT_GE(rect.y, 0);

  // Pressed just inside its corner, on the new screen.
  click({rect.x + rect.width - 2, rect.y + rect.height - 2});
  EXPECT_EQ(clicks, 1);
  // The old place at 1280x720 is not the button any more (unless it still covers it).
  if (!rect.contains({1280 - 25, 720 - 25})) {
    click({1280 - 25, 720 - 25});
    EXPECT_EQ(clicks, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Screens, CornerTest,
                         ::testing::Values(ScreenSize{1280, 720}, ScreenSize{2400, 1080}, ScreenSize{1080, 2400},
                                           ScreenSize{640, 360}),
                         [](const ::testing::TestParamInfo<ScreenSize>& i) {
                           return std::to_string(i.param.w) + "x" + std::to_string(i.param.h);
                         });

TEST(CanvasScale, FollowsWidthHeightOrABlend) {
  Canvas c;
  struct Case {
    float match, w, h, expected;
  } cases[] = {
      {0.5f, 1280, 720, 1.0f},
      {0.5f, 2560, 1440, 2.0f},
      {0.0f, 2400, 1080, 2400 / 1280.0f},
      {1.0f, 2400, 1080, 1.5f},
      {0.5f, 2400, 1080, std::sqrt(2400 / 1280.0f * 1.5f)},
      {0.5f, 1080, 2400, std::sqrt(1080 / 1280.0f * 2400 / 720.0f)},
  };
  for (const Case& k : cases) {
    c.matchWidthOrHeight = k.match;
    EXPECT_NEAR(c.scaleFor(k.w, k.h), k.expected, 1e-4f) << k.w << "x" << k.h << " match " << k.match;
  }
  c.scaleWithScreenSize = false;
  c.scaleFactor = 3;
  EXPECT_EQ(c.scaleFor(2400, 1080), 3.0f);
}

TEST_F(UiFixture, ChildrenAreLaidOutInsideTheirParents) {
  makeCanvas();
  screen().width = 2560;
  screen().height = 1440;  // scale 2
  // A panel filling the canvas less a 40-unit margin, a box centred in it,
  // and a strip along the box's top, half its width, stretched.
  GameObject* panel = world->createObject("Panel", canvas);
  auto* pr = panel->addComponent<RectTransform>();
  pr->stretch();
  pr->sizeDelta = {-80, -80};
  GameObject* box = world->createObject("Box", panel);
  auto* br = box->addComponent<RectTransform>();
  br->sizeDelta = {300, 200};
  br->anchoredPosition = {50, 0};
  auto* strip = world->createObject("Strip", box)->addComponent<RectTransform>();
  strip->anchorMin = {0, 1};
  strip->anchorMax = {0.5f, 1};
  strip->pivot = {0, 1};
  strip->sizeDelta = {0, 30};
  // An object without a rectangle fills its parent.
  auto* plain = world->createObject("Plain", box)->addComponent<Image>();

  EXPECT_EQ(pr->screenRect(), (ScreenRect{80, 80, 2400, 1280}));
  EXPECT_EQ(br->screenRect(), (ScreenRect{1280 - 300 + 100, 720 - 200, 600, 400}));
  EXPECT_EQ(strip->screenRect(), (ScreenRect{1080, 520, 300, 60}));
  EXPECT_EQ(plain->screenRect(), br->screenRect());
}

}  // namespace
