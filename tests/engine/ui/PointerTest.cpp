// Presses reach widgets through the same path as the mouse and touches.
#include "UiFixture.h"
#include "engine/input/InputScript.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"

using namespace moto;
using namespace moto::testing;

namespace {

// A game-side press-and-hold control beside the button on the same object.
struct HoldProbe : Component, PointerHandler {
  int downs = 0, ups = 0, clicks = 0;
  void onPointerDown(const PointerEvent&) override { ++downs; }
  void onPointerUp(const PointerEvent&) override { ++ups; }
  void onPointerClick(const PointerEvent&) override { ++clicks; }
};

struct Counts {
  int clicks = 0, downs = 0, ups = 0;
  void watch(Button& b) {
    b.onClick.addListener([this] { ++clicks; });
    b.onDown.addListener([this] { ++downs; });
    b.onUp.addListener([this] { ++ups; });
  }
};

struct PointerTest : UiFixture {
  Button* ok = nullptr;
  Counts okCounts;
  PointerTest() {
    makeCanvas();
    ok = widget<Button>("Ok", 100, 100, 200, 80);
    okCounts.watch(*ok);
  }
};

TEST_F(PointerTest, TwoFingersHoldTwoButtonsAtOnce) {
  auto* left = widget<Button>("Left", 40, 500, 150, 150);
  auto* right = widget<Button>("Right", 1000, 500, 150, 150);
  auto* probe = left->gameObject().addComponent<HoldProbe>();
  Counts l, r;
  l.watch(*left);
  r.watch(*right);

  frame([](Input& in) { in.touchBegan(0, {100, 560}); });
  frame([](Input& in) { in.touchBegan(1, {1080, 560}); });
  EXPECT_TRUE(left->isPressed());
  EXPECT_TRUE(right->isPressed());
  EXPECT_EQ(l.downs, 1);
  EXPECT_EQ(r.downs, 1);
  EXPECT_EQ(probe->downs, 1);

  // Held fingers that do not move keep their buttons down, frame after frame.
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_TRUE(left->isPressed());
  EXPECT_TRUE(right->isPressed());

  frame([](Input& in) { in.touchEnded(0, {100, 560}); });
  EXPECT_FALSE(left->isPressed());
  EXPECT_TRUE(right->isPressed());
  EXPECT_EQ(l.ups, 1);
  EXPECT_EQ(r.ups, 0);
  EXPECT_EQ(probe->ups, 1);

  frame([](Input& in) { in.touchEnded(1, {1080, 560}); });
  EXPECT_FALSE(right->isPressed());
  EXPECT_EQ(r.ups, 1);
  EXPECT_EQ(l.downs, 1);  // no second press from the other finger
}

TEST_F(PointerTest, ClickFiresOnceForMouseAndForATapWithinOneFrame) {
  click({150, 140});
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(okCounts.clicks, 1);
  EXPECT_EQ(okCounts.downs, 1);
  EXPECT_EQ(okCounts.ups, 1);

  // A touch that begins and ends between two frames is still one tap.
  frame([](Input& in) {
    in.touchBegan(3, {150, 140});
    in.touchEnded(3, {150, 140});
  });
  frame();
  EXPECT_EQ(okCounts.clicks, 2);

  // Pressed and released by the mouse inside one frame.
  frame([](Input& in) {
    in.setMousePosition({160, 150});
    in.setMouseButton(0, true);
    in.setMouseButton(0, false);
  });
  frame();
  EXPECT_EQ(okCounts.clicks, 3);
}

TEST_F(PointerTest, PressThatLeavesBeforeReleaseDoesNotClick) {
  mouseDown({150, 140});
  EXPECT_TRUE(ok->isPressed());
  mouseMove({600, 400});
  mouseUp({600, 400});
  EXPECT_EQ(okCounts.clicks, 0);
  EXPECT_EQ(okCounts.ups, 1);  // the hold still ends
  EXPECT_FALSE(ok->isPressed());

  // Leaving and coming back before the release is a click.
  mouseDown({150, 140});
  mouseMove({600, 400});
  mouseMove({160, 150});
  mouseUp({160, 150});
  EXPECT_EQ(okCounts.clicks, 1);
}

TEST_F(PointerTest, TopmostActiveWidgetTakesThePressAndLabelsPassItOn) {
  // A label over the button passes presses to it; a later sibling covering
  // the button takes them instead, until it is hidden.
  auto* label = widget<Text>("Label", 0, 0, 200, 80, &ok->gameObject());
  label->raycastTarget = true;
  click({150, 140});
  EXPECT_EQ(okCounts.clicks, 1);

  auto* cover = widget<Button>("Cover", 120, 120, 100, 100);
  Counts coverCounts;
  coverCounts.watch(*cover);
  click({150, 140});
  EXPECT_EQ(okCounts.clicks, 1);
  EXPECT_EQ(coverCounts.clicks, 1);

  cover->gameObject().setActive(false);
  click({150, 140});
  EXPECT_EQ(okCounts.clicks, 2);
  EXPECT_EQ(coverCounts.clicks, 1);
}

TEST_F(PointerTest, NonInteractableButtonIgnoresPresses) {
  ok->interactable = false;
  click({150, 140});
  EXPECT_EQ(okCounts.clicks + okCounts.downs + okCounts.ups, 0);
}

TEST_F(PointerTest, HidingAHeldButtonStillDeliversTheRelease) {
  auto* probe = ok->gameObject().addComponent<HoldProbe>();
  mouseDown({150, 140});
  ok->gameObject().setActive(false);
  frame();
  mouseUp({150, 140});
  EXPECT_EQ(probe->downs, 1);
  EXPECT_EQ(probe->ups, 1);
  EXPECT_EQ(probe->clicks, 0);
  ok->gameObject().setActive(true);
  EXPECT_FALSE(ok->isPressed());
}

TEST_F(PointerTest, ScriptsClickThroughTheSameHandlers) {
  auto parsed = parseInputScript("0 click Canvas/Ok\n0 down Ok\n", "test");
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  ScriptPlayer player(*world, parsed.events);
  frame();
  EXPECT_EQ(okCounts.clicks, 1);
  EXPECT_EQ(okCounts.downs, 2);
  EXPECT_TRUE(ok->isPressed());
}

}  // namespace
