// The joystick, text entry, scrolling lists, the colour picker and drawing.
#include <stb/stb_image_write.h>

#include <cmath>
#include <cstdio>

#include "UiFixture.h"
#include "engine/input/InputScript.h"
#include "engine/ui/Button.h"
#include "engine/core/ColorText.h"
#include "engine/ui/ColorPicker.h"
#include "engine/ui/FloatingJoystick.h"
#include "engine/ui/InputField.h"
#include "engine/ui/LayoutGroup.h"
#include "engine/ui/ScrollView.h"
#include "engine/ui/Sprite.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiPainter.h"

using namespace moto;
using namespace moto::testing;

namespace {

// --------------------------------------------------------------- joystick

struct JoystickTest : UiFixture {
  FloatingJoystick* stick = nullptr;
  JoystickTest() {
    makeCanvas();
    // The left half of the screen; a 200-unit stick, so 100 pixels is full deflection.
    stick = widget<FloatingJoystick>("Joystick", 0, 0, 640, 720);
    stick->backgroundSize = 200;
  }
  // Positive v means up, the opposite of screen y. The values are read straight from the stick, so
  // the frame that feeds the input must have run first.
  void expectDeflection(float h, float v) {
    EXPECT_NEAR(stick->horizontal(), h, 1e-3f);
    EXPECT_NEAR(stick->vertical(), v, 1e-3f);
  }
};

TEST_F(JoystickTest, AppearsWhereTheTouchBeganAndReportsClampedDeflection) {
  frame([](Input& in) { in.touchBegan(4, {300, 400}); });
  ASSERT_TRUE(stick->isHeld());
  EXPECT_EQ(stick->center(), (Vector2{300, 400}));
  expectDeflection(0, 0);

  // 50 pixels right of the starting point over a radius of 100 gives 0.5. The centre stays where
  // the touch began.
  frame([](Input& in) { in.touchMoved(4, {350, 400}); });
  expectDeflection(0.5f, 0);
  frame([](Input& in) { in.touchMoved(4, {300, 340}); });  // up the screen is up
  expectDeflection(0, 0.6f);
  frame([](Input& in) { in.touchMoved(4, {600, 700}); });  // far beyond the rim
  // The offset is (300, 300), about 424 pixels against a radius of 100. It is shortened to length
  // 1 along its own direction, giving about (0.71, -0.71); clamping each axis alone would give (1,
  // -1).
  EXPECT_NEAR(std::hypot(stick->horizontal(), stick->vertical()), 1.0f, 1e-4f);
  expectDeflection(std::sqrt(0.5f), -std::sqrt(0.5f));

  frame([](Input& in) { in.touchEnded(4, {600, 700}); });
  EXPECT_FALSE(stick->isHeld());
  expectDeflection(0, 0);

  // A touch beginning outside its area does not bring it up.
  frame([](Input& in) { in.touchBegan(5, {900, 400}); });
  // The stick's area ends at x 640, and this touch began at 900.
  EXPECT_FALSE(stick->isHeld());
  // A second place: it appears there.
  frame([](Input& in) { in.touchBegan(6, {100, 100}); });
  // Touch 5 is still down at this point, so a finger resting outside the area does not keep
  // another one from bringing up the stick.
  EXPECT_EQ(stick->center(), (Vector2{100, 100}));
}

TEST_F(JoystickTest, KeysGamepadAndScriptsMoveItWhenNoPointerHoldsIt) {
  // A key stays down until it is set to false, which is why later steps release the earlier keys
  // before pressing new ones.
  frame([](Input& in) { in.setKey(Key::D, true); });
  expectDeflection(1, 0);
  frame([](Input& in) {
    in.setKey(Key::D, false);
    in.setKey(Key::Left, true);
    in.setKey(Key::W, true);
  });
  // An arrow and a letter key combine, and the diagonal (-1, 1) is scaled to length 1 like a touch
  // beyond the rim.
  expectDeflection(-std::sqrt(0.5f), std::sqrt(0.5f));
  frame([](Input& in) {
    in.setKey(Key::Left, false);
    in.setKey(Key::W, false);
    in.setGamepadCount(1);
    in.setGamepadAxis(GamepadAxis::LeftX, 0.5f);
    in.setGamepadAxis(GamepadAxis::LeftY, 0.25f);  // pushed down
  });
  // The pad's Y axis is positive when pushed down, so its 0.25 comes out as -0.25. The script's
  // -0.6 below is passed through with its sign unchanged.
  expectDeflection(0.5f, -0.25f);

  // A script's deflection wins over the pad, and a held pointer over both.
  auto parsed = parseInputScript("0 stick 0.3 -0.6\n", "t");
  ScriptPlayer player(*world, parsed.events);
  frame();
  expectDeflection(0.3f, -0.6f);
  frame([](Input& in) { in.touchBegan(1, {300, 300}); });
  // The new touch has not moved from its own centre, so it reports zero and hides the script's
  // deflection completely instead of adding to it.
  expectDeflection(0, 0);
  frame([](Input& in) { in.touchEnded(1, {300, 300}); });
  // The script's line was played once, yet its deflection is back after the touch ends: it is kept
  // underneath while a pointer holds the stick.
  expectDeflection(0.3f, -0.6f);

  // No frame runs between this and the check, so the option has to take effect when the deflection
  // is read.
  stick->axisOptions = "Horizontal";
  expectDeflection(0.3f, 0);
}

// --------------------------------------------------------------- text entry

struct InputFieldTest : UiFixture {
  InputField* field = nullptr;
  // The text carried by each change event and each end-of-edit event, in the order they arrived.
  std::vector<std::string> changes, ends;
  InputFieldTest() {
    makeCanvas();
    field = widget<InputField>("Name", 100, 100, 400, 60);
    field->characterLimit = 5;
    field->onValueChanged.addListener([this](const EventValue& v) { changes.push_back(eventText(v)); });
    field->onEndEdit.addListener([this](const EventValue& v) { ends.push_back(eventText(v)); });
  }
};

TEST_F(InputFieldTest, TypingRespectsTheLimitInCharacters) {
  ui().typeText("ignored");  // nothing is being edited yet
  EXPECT_EQ(field->text(), "");
  click({200, 130});
  ASSERT_TRUE(field->isFocused());
  ui().typeText("Jo");
  ui().typeText("ãozinho");  // 7 more characters, 8 bytes
  // Two characters were there and the limit is 5, so three of the seven fit. The result is five
  // characters but six bytes, since ã takes two; a limit counted in bytes would stop one letter
  // earlier.
  EXPECT_EQ(field->text(), "Joãoz");
  EXPECT_EQ(utf8Length(field->text()), 5u);
  ui().typeText("x");
  EXPECT_EQ(field->text(), "Joãoz");
  // One event arrives per piece of text typed, not per character, and the refused "x" raises none.
  EXPECT_EQ(changes, (std::vector<std::string>{"Jo", "Joãoz"}));

  frame([](Input& in) { in.setKey(Key::Backspace, true); });
  frame([](Input& in) { in.setKey(Key::Backspace, false); });
  EXPECT_EQ(field->text(), "João");  // a whole character, not a byte
  frame([](Input& in) { in.setKey(Key::Return, true); });
  EXPECT_FALSE(field->isFocused());
  EXPECT_EQ(ends, std::vector<std::string>{"João"});

  // A script types a whole entry: cut to the limit, and editing ends.
  auto parsed = parseInputScript("0 type Canvas/Name Motoqueiro\n", "t");
  ScriptPlayer player(*world, parsed.events);
  frame();
  // The entry replaces the old text: appending to "João" would have given "JoãoM". The script also
  // needs no click beforehand to reach the field.
  EXPECT_EQ(field->text(), "Motoq");
  EXPECT_EQ(ends.back(), "Motoq");
}

TEST_F(InputFieldTest, ContentTypesFilterAndAPressElsewhereEndsEditing) {
  // A limit of 0 does not mean an empty field, as the five characters accepted below show.
  field->characterLimit = 0;
  field->contentType = "integer";
  click({200, 130});
  ui().typeText("-12a3.5");
  // Unfit characters are dropped one by one and the rest is kept: "a" and "." go, and the digits
  // after them still arrive.
  EXPECT_EQ(field->text(), "-1235");
  click({900, 600});  // on nothing
  EXPECT_FALSE(field->isFocused());
  EXPECT_EQ(ends, std::vector<std::string>{"-1235"});
}

// --------------------------------------------------------------- scrolling

struct ScrollTest : UiFixture {
  ScrollView* view = nullptr;
  RectTransform* content = nullptr;
  std::vector<Button*> entries;
  std::vector<float> reported;
  // Index of the entry clicked last, or -1 for none. Tests set it back to -1 before checking that
  // a press picks nothing.
  int clicked = -1;
  ScrollTest() {
    makeCanvas();
    // A 400-unit view at (100, 100) holding ten 100-unit entries: 600 hidden.
    view = widget<ScrollView>("List", 100, 100, 500, 400);
    view->onValueChanged.addListener([this](const EventValue& v) { reported.push_back(eventFloat(v)); });
    GameObject* c = world->createObject("Content", &view->gameObject());
    content = c->addComponent<RectTransform>();
    // The content spans the view's width and hangs from its top edge, with the pivot there too, so
    // it grows downward as entries are added.
    content->anchorMin = {0, 1};
    content->anchorMax = {1, 1};
    content->pivot = {0.5f, 1};
    // The height starts at zero; the layout group makes it 1000 from the ten entries. Zero spacing
    // keeps the sums in the tests exact.
    content->sizeDelta = {0, 0};
    auto* group = c->addComponent<LayoutGroup>();
    group->spacing = 0;
    view->content = content;
    for (int i = 0; i < 10; ++i) {
      GameObject* e = world->createObject("Entry" + std::to_string(i), c);
      e->addComponent<RectTransform>()->sizeDelta = {0, 100};
      auto* b = e->addComponent<Button>();
      // i is captured by value so that each entry reports its own index after the loop has ended.
      b->onClick.addListener([this, i] { clicked = i; });
      entries.push_back(b);
    }
    // One frame lays out the list, so that the tests start with the content at its full height.
    frame();
  }
};

TEST_F(ScrollTest, ContentLongerThanTheViewScrollsByDragAndReportsItsValue) {
  // Ten entries of 100 make 1000, less the 400 in view. The value is 1 at the top and 0 at the
  // end, and the first layout does not count as a change to report.
  EXPECT_FLOAT_EQ(view->hiddenLength(), 600);
  EXPECT_FLOAT_EQ(view->scrollValue(), 1);
  EXPECT_TRUE(reported.empty());

  drag({300, 450}, {300, 150});  // content follows the finger up by 300
  // 300 of the 600 hidden units have gone past the top: 1 - 300 / 600 = 0.5.
  EXPECT_NEAR(view->scrollValue(), 0.5f, 1e-4f);
  ASSERT_FALSE(reported.empty());
  EXPECT_NEAR(reported.back(), 0.5f, 1e-4f);
  EXPECT_EQ(clicked, -1);  // the drag began on an entry, but it was a scroll

  drag({300, 450}, {300, 0});
  // The drag asks for 450 more, which would be 750 in total, but the content stops at 600.
  EXPECT_FLOAT_EQ(view->scrollValue(), 0);  // stops at the end
  EXPECT_EQ(reported.back(), 0.0f);

  // The last entry now fills the view's bottom; a tap picks it.
  click({300, 450});
  EXPECT_EQ(clicked, 9);
  // Entries scrolled out of the view can't be pressed through its edges.
  clicked = -1;
  // The view's top is at y 100. With 600 units scrolled away the content starts at y -500, so
  // entry 5 would lie under y 50 if the view did not cut it off.
  click({300, 50});
  EXPECT_EQ(clicked, -1);

  // The wheel scrolls too; growing content moves the value without a drag.
  frame([](Input& in) {
    in.setMousePosition({300, 300});
    in.addScroll({0, 5});
  });
  // The wheel moves the content back by 200 units, 40 for each of the 5 steps. That leaves 400
  // above the view, so the value is 1 - 400 / 600.
  EXPECT_NEAR(view->scrollValue(), 200.0f / 600.0f, 1e-4f);
  world->createObject("Entry10", &content->gameObject())->addComponent<RectTransform>()->sizeDelta = {0, 100};
  frame();
  // The new entry raises the hidden length to 700 while the 400 units above the view stay put, so
  // the value becomes 1 - 400 / 700. Listeners are told although nobody scrolled.
  EXPECT_NEAR(view->scrollValue(), 300.0f / 700.0f, 1e-4f);
  EXPECT_NEAR(reported.back(), 300.0f / 700.0f, 1e-4f);
}

// --------------------------------------------------------------- colour

struct ColorPickerTest : UiFixture {
  ColorPicker* picker = nullptr;
  InputField* hex = nullptr;
  std::vector<Color> seen;
  ScreenRect r;
  ColorPickerTest() {
    makeCanvas();
    picker = widget<ColorPicker>("Picker", 100, 100, 500, 500);
    hex = widget<InputField>("Hex", 0, 444, 250, 56, &picker->gameObject());
    picker->hexField = hex;
    // std::get throws if the event carries anything but a Color, so a wrong payload cannot pass as
    // a colour.
    picker->onColorChanged.addListener([this](const EventValue& v) { seen.push_back(std::get<Color>(v)); });
    frame();
    // Taken after a frame, once the layout is known. The picker is not moved afterwards, so the
    // tests use this rectangle to find its parts.
    r = picker->screenRect();
  }
  // Press and release fall in separate frames, so the widget sees the key held for one frame and
  // then let go.
  void key(Key k) {
    frame([k](Input& in) { in.setKey(k, true); });
    frame([k](Input& in) { in.setKey(k, false); });
  }
  void typeHex(const std::string& text) {
    const ScreenRect h = hex->screenRect();
    click(h.center());
    // A failed ASSERT leaves just this helper; the calling test carries on.
    ASSERT_TRUE(hex->isFocused());
    // The field already shows the current colour, so it is emptied first, without a change event.
    // Return then ends the edit and submits what was typed.
    hex->setTextWithoutNotify("");
    ui().typeText(text);
    key(Key::Return);
  }
};

TEST_F(ColorPickerTest, TheSquareGivesHueAndSaturationTheSliderValue) {
  const ScreenRect sq = picker->squareRect(r), val = picker->valueRect(r);
  // The parts must not overlap, or a click meant for one would land in another: the slider is
  // right of the square, and the swatches sit between the square and the hex field.
  EXPECT_LE(sq.x + sq.width, val.x);
  EXPECT_LE(sq.y + sq.height, picker->swatchRect(r, 0).y);
  EXPECT_LE(picker->swatchRect(r, 0).y + picker->swatchRect(r, 0).height, hex->screenRect().y);

  click({sq.x + 0.5f, sq.y + 0.5f});  // hue 0, full saturation, value 1
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_NEAR(seen[0].r, 1, 0.01f);
  EXPECT_NEAR(seen[0].g, 0, 0.02f);
  click({sq.x + sq.width / 3, sq.y + 0.5f});  // a third round: green
  EXPECT_NEAR(picker->hue(), 1.0f / 3, 0.01f);
  EXPECT_NEAR(picker->color().g, 1, 0.02f);
  EXPECT_NEAR(picker->color().r, 0, 0.02f);
  click({val.x + val.width / 2, val.y + val.height * 0.75f});  // a quarter of the value
  // The slider has value 1 at its top, so three quarters of the way down leaves 0.25.
  EXPECT_NEAR(picker->value(), 0.25f, 0.01f);
  EXPECT_NEAR(picker->hue(), 1.0f / 3, 0.01f) << "the value keeps the hue";
  EXPECT_NEAR(picker->color().g, 0.25f, 0.02f);
  drag({sq.x + sq.width * 0.5f, sq.y + sq.height * 0.5f}, {sq.x + sq.width * 0.5f, sq.y + sq.height - 1});
  // Saturation falls from 1 at the top of the square to 0 at the bottom. The drag ends one pixel
  // above the edge, hence a value near zero and not exactly zero.
  EXPECT_NEAR(picker->saturation(), 0, 0.01f);
  EXPECT_NEAR(picker->color().r, picker->color().b, 0.01f) << "no saturation is grey";
  EXPECT_EQ(seen.back(), picker->color());
  EXPECT_EQ(hex->text(), ColorPicker::hexText(picker->color())) << "the field follows the colour";

  // Hidden and shown again, it starts from its starting colour.
  picker->setStartingColor({0, 0, 1, 1});
  picker->gameObject().setActive(false);
  picker->gameObject().setActive(true);
  EXPECT_EQ(picker->color(), (Color{0, 0, 1, 1}));
  // At full opacity the text has six digits; a colour with alpha 80 is shown with eight. No frame
  // has run since the picker was shown, so the reset belongs to the activation itself.
  EXPECT_EQ(hex->text(), "#0000ff");
}

TEST_F(ColorPickerTest, RecentColoursAreSwatchesNewestFirstWithoutRepeats) {
  const ScreenRect sq = picker->squareRect(r);
  click({sq.x + 0.5f, sq.y + 0.5f});                  // red
  click({sq.x + sq.width / 3, sq.y + 0.5f});          // green
  click({sq.x + 0.5f, sq.y + 0.5f});                  // red again: moves to the front
  // Three picks give two entries, red then green, because the second red moves the existing one
  // forward.
  ASSERT_EQ(picker->recentColors().size(), 2u);
  EXPECT_NEAR(picker->recentColors()[0].r, 1, 0.01f);
  EXPECT_NEAR(picker->recentColors()[1].g, 1, 0.02f);
  const Vector2 swatch = picker->swatchRect(r, 1).center();  // a finger's tap takes a swatch
  frame([swatch](Input& in) { in.touchBegan(3, swatch); });
  frame([swatch](Input& in) { in.touchEnded(3, swatch); });
  EXPECT_NEAR(picker->color().g, 1, 0.02f);
  EXPECT_EQ(seen.back(), picker->color());
  const size_t before = seen.size();
  // At most two colours are remembered here, so swatch 4 is blank.
  click(picker->swatchRect(r, 4).center());  // an empty one does nothing
  EXPECT_EQ(seen.size(), before);
  // rememberColor is called directly with ten hues, and the list must be cut to maxRecent.
  for (int i = 0; i < 10; ++i) picker->rememberColor(Color::fromHSV(static_cast<float>(i) / 10, 1, 1));
  EXPECT_EQ(picker->recentColors().size(), static_cast<size_t>(picker->maxRecent));
}

TEST_F(ColorPickerTest, TheHexFieldTakesColoursAndRefusesWhatIsNone) {
  typeHex("#12ab34");
  EXPECT_FALSE(picker->hexRefused());
  EXPECT_EQ(formatHexColor(picker->color()), "#12ab34ff");
  // The colour changes once, when the edit ends, and not for each digit typed.
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_EQ(formatHexColor(picker->recentColors().at(0)), "#12ab34ff");
  typeHex("0a0b0c80");  // the "#" may be left out; alpha too
  EXPECT_EQ(formatHexColor(picker->color()), "#0a0b0c80");
  EXPECT_EQ(hex->text(), "#0a0b0c80");

  const Color kept = picker->color();
  // Five digits, seven digits, letters that are not hex, a colour name, a bare "#" and blanks.
  // Each must leave the colour alone and raise no event, so the count stays at the two accepted
  // entries.
  for (const std::string bad : {"#12ab3", "#12ab34f", "#gg0000", "red", "#", "  "}) {
    typeHex(bad);
    EXPECT_TRUE(picker->hexRefused()) << bad;
    EXPECT_EQ(picker->color(), kept) << bad;
    EXPECT_EQ(seen.size(), 2u) << bad;
  }
  EXPECT_EQ(hex->text(), "  ") << "the refused text stays to be corrected";
  // The next colour picked clears the refusal.
  const ScreenRect sq = picker->squareRect(r);
  click({sq.x + 0.5f, sq.y + 0.5f});  // red at the value and opacity it had
  EXPECT_FALSE(picker->hexRefused());
  // The kept colour is 0a0b0c with alpha 80, and its value is its largest channel, 0c. Hue 0 at
  // full saturation with that value gives 0c0000, and the alpha is carried over.
  EXPECT_EQ(hex->text(), "#0c000080");
}

TEST_F(ColorPickerTest, TheKeyboardTurnsHueSaturationAndValueOncePressed) {
  const ScreenRect sq = picker->squareRect(r);
  key(Key::Right);
  EXPECT_TRUE(seen.empty()) << "not pressed yet: the keys are the game's";
  click({sq.x + sq.width * 0.5f, sq.y + sq.height * 0.5f});
  ASSERT_TRUE(picker->keyboardSelected());
  const float h = picker->hue(), s = picker->saturation(), v = picker->value();
  key(Key::Right);
  // One press moves one step of 0.02. The comparison uses the values read after the click, so it
  // does not depend on exactly where the click landed.
  EXPECT_NEAR(picker->hue(), h + 0.02f, 1e-4f);
  key(Key::Up);
  EXPECT_NEAR(picker->saturation(), s + 0.02f, 1e-4f);
  // Shift goes down in an earlier frame and stays down through both frames of the arrow press.
  // With it, Up and Down change the value; without it, the saturation.
  frame([](Input& in) { in.setKey(Key::LeftShift, true); });
  key(Key::Down);
  frame([](Input& in) { in.setKey(Key::LeftShift, false); });
  EXPECT_NEAR(picker->value(), v - 0.02f, 1e-4f);
  EXPECT_EQ(formatHexColor(picker->recentColors().at(0)), formatHexColor(picker->color()))
      << "a keyboard edit is remembered once the arrows are let go";
  key(Key::Alpha2);  // the second swatch
  // The list is read after the key press, so taking a swatch this way must leave the order as it
  // was: had the colour moved to the front, entry 1 would be another one.
  EXPECT_EQ(formatHexColor(picker->color()), formatHexColor(picker->recentColors().at(1)));
  key(Key::Tab);
  EXPECT_TRUE(hex->isFocused()) << "Tab types into the hex field";
  key(Key::Return);
  click({1200, 50});  // a press elsewhere hands the keyboard back
  // A press at (1200, 50) is well outside the picker, which ends at x 600. The arrow key that
  // follows must then change nothing.
  EXPECT_FALSE(picker->keyboardSelected());
  const Color c = picker->color();
  key(Key::Left);
  EXPECT_EQ(picker->color(), c);
}

// --------------------------------------------------------------- drawing

struct Recorder : UiPainter {
  // Texts in the order they were painted. Shapes and images are ignored, so these tests check
  // order and clipping but not looks.
  std::vector<std::string> texts;
  std::vector<ScreenRect> clips;
  int depth = 0;
  void fillRect(const ScreenRect&, Color, float) override {}
  void strokeRect(const ScreenRect&, Color, float, float) override {}
  void fillGradient(const ScreenRect&, Color, Color, Color, Color) override {}
  void fillCircle(Vector2, float, Color) override {}
  void strokeCircle(Vector2, float, Color, float) override {}
  void fillTriangle(Vector2, Vector2, Vector2, Color) override {}
  void line(Vector2, Vector2, Color, float) override {}
  void text(const ScreenRect&, std::string_view s, const TextStyle&) override {
    // A non-zero depth means a clip is in force while the text is drawn, and the suffix puts that
    // into the comparison.
    texts.push_back(std::string(s) + (depth ? " (clipped)" : ""));
  }
  // Half the font size per byte stands in for real glyph widths, so measuring needs no font: "42"
  // at size 60 is 60 wide.
  Vector2 measureText(std::string_view s, float size, bool) override { return {size * 0.5f * s.size(), size}; }
  void image(const ScreenRect&, const Sprite&, Color) override {}
  void pushClip(const ScreenRect& r) override {
    clips.push_back(r);
    ++depth;
  }
  void popClip() override { --depth; }
};

TEST_F(ScrollTest, PaintsInHierarchyOrderWithListsClippedToTheirView) {
  // Made after the list, so it is a later sibling on the canvas and is painted after it, outside
  // its clip.
  auto* speed = widget<Text>("Speed", 800, 50, 200, 80);
  entries[0]->text = "First";
  entries[9]->text = "Last";
  speed->text = "42";
  Recorder r;
  ui().paint(r);
  // "Last" sits at y 1000, far below the view's end at 500, and is still sent to the painter; the
  // clip is what hides it. The eight entries with no text add nothing.
  EXPECT_EQ(r.texts, (std::vector<std::string>{"First (clipped)", "Last (clipped)", "42"}));
  ASSERT_FALSE(r.clips.empty());
  EXPECT_EQ(r.clips[0], view->screenRect());
  // Back at zero, so each pushed clip was popped again. A clip left over would cut off whatever is
  // painted next.
  EXPECT_EQ(r.depth, 0);
  // The speedometer rewrites its text every frame; the next paint shows it.
  speed->setText("43");
  r.texts.clear();
  ui().paint(r);
  EXPECT_EQ(r.texts.back(), "43");
}


// ---------------------------------------------------------------- sprites

// A picture wider or taller than a texture may be is refused before its
// pixels are unpacked (a small file can claim gigabytes of them).
TEST(Sprite, APictureBeyondTheSizeLimitIsRefusedByName) {
  const std::string dir = ::testing::TempDir();
  const std::string wide = dir + "/moto-sprite-wide.png", fits = dir + "/moto-sprite-fits.png";
  // One row of grey pixels, one byte each, serves both pictures; the narrower one leaves out the
  // last byte.
  std::vector<uint8_t> row(Sprite::kMaxSide + 1, 200);
  ASSERT_TRUE(stbi_write_png(wide.c_str(), Sprite::kMaxSide + 1, 1, 1, row.data(), 0));
  ASSERT_TRUE(stbi_write_png(fits.c_str(), Sprite::kMaxSide, 1, 1, row.data(), 0));
  try {
    Sprite::load(wide, "Wide");
    ADD_FAILURE() << "a sprite " << Sprite::kMaxSide + 1 << " pixels wide was loaded";
  } catch (const std::runtime_error& e) {
    // The numbers are written out, so this text has to change along with kMaxSide.
    EXPECT_NE(std::string(e.what()).find("is 8193x1 pixels: a sprite may be at most 8192 on a side"), std::string::npos)
        << e.what();
  }
  auto s = Sprite::load(fits, "Fits");
  // A picture exactly at the limit is accepted.
  EXPECT_EQ(s->width(), Sprite::kMaxSide);
  EXPECT_EQ(s->pixels()[0], 200);
  std::remove(wide.c_str());
  std::remove(fits.c_str());
}

}  // namespace
