/*
 * Keeps one colour in two forms, color_ and the hue, saturation and value in h_, s_ and v_, edited
 * by pointer, arrow keys, hex text or recent swatches. Edits go through setHSV or setColor, which
 * bring both forms into step and then call changed() to refresh the hex field and raise
 * onColorChanged. The layout functions stack the parts from the bottom up: hex row, swatches, then
 * the square and value bar. Hit tests and drawing share them, so a press lands on what is painted.
 * Recent colours are recorded when a drag or key edit ends, not at each step.
 */
#include "engine/ui/ColorPicker.h"

#include <cmath>

#include "engine/core/ColorText.h"
#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "engine/scene/Fields.h"
#include "engine/scene/World.h"
#include "engine/ui/InputField.h"
#include "engine/ui/UiPainter.h"
#include "engine/ui/UiSystem.h"

namespace moto {

namespace {
const Color kRefused{1.0f, 0.35f, 0.3f, 1};

// Two colours the hex field would write the same are the same pick.
bool sameBytes(const Color& a, const Color& b) { return formatHexColor(a) == formatHexColor(b); }
}  // namespace

void ColorPicker::reflect(Fields& f) {
  Widget::reflect(f);
  f("color", color_);
  // The field visitor gets a plain Color, so an impossible all -1 colour stands for "no starting
  // colour" and is not stored back.
  const Color unset{-1, -1, -1, -1};
  Color starting = starting_.value_or(unset);
  f("startingColor", starting);
  if (!(starting == unset)) starting_ = starting;
  f("hexField", hexField);
  f("maxRecent", maxRecent);
  f("hexRowHeight", hexRowHeight);
  f("gap", gap);
  f("onColorChanged", onColorChanged);
  // The visitor may have written color_, so the HSV form is derived again from it.
  fromColor(color_);
}

void ColorPicker::start() {
  if (!hexField) return;
  // Remembers which field was subscribed, so onDestroy removes the listener from that one even if
  // hexField has been pointed elsewhere since. The listener captures this and must not outlive the
  // picker.
  hexSubscribed_ = hexField;
  hexSub_ = hexField->onEndEdit.addListener([this](const EventValue& v) {
    if (const auto* s = std::get_if<std::string>(&v)) applyHex(*s);
  });
  // Nine characters hold the longest form, # and eight digits with alpha.
  hexField->characterLimit = 9;
  showHex();
}

void ColorPicker::onDestroy() {
  if (hexSubscribed_) hexSubscribed_->onEndEdit.removeListener(hexSub_);
}

void ColorPicker::onEnable() {
  // Each time it is shown it starts from the starting colour.
  if (starting_) {
    // Set directly rather than through setColor, so showing the picker raises no onColorChanged.
    color_ = *starting_;
    fromColor(color_);
  }
  hexRefused_ = false;
  showHex();
}

void ColorPicker::onDisable() {
  selected_ = false;
  dragging_ = Part::None;
}

// Example: from a pure red with h_ 0 and s_ 1, a mid grey gives s 0 and v 0.5, so s_ becomes 0
// while h_ stays; black changes only v_.
void ColorPicker::fromColor(const Color& c) {
  float h = 0, s = 0, v = 0;
  c.toHSV(h, s, v);
  // Grey has no hue, black no saturation either: keep the ones the picker had.
  if (s > 0 && v > 0) h_ = h;
  if (v > 0) s_ = s;
  v_ = v;
}

std::string ColorPicker::hexText(const Color& c) {
  std::string t = formatHexColor(c);
  // Drops an alpha of ff, the last two of nine characters, so an opaque colour reads as # and six
  // digits.
  if (t.size() == 9 && t.compare(7, 2, "ff") == 0) t.resize(7);
  return t;
}

void ColorPicker::showHex() {
  if (!hexField) return;
  // Text being typed is not overwritten, and refused text stays so that it can be corrected.
  // Callers that want it replaced clear hexRefused_ first.
  if (!hexField->isFocused() && !hexRefused_) hexField->setTextWithoutNotify(hexText(color_));
}

void ColorPicker::changed(const Color& old) {
  hexRefused_ = false;
  showHex();
  // Compares with the colour before the edit, so setting the same colour again refreshes the field
  // but raises no event.
  if (!(color_ == old)) onColorChanged.invoke(world(), color_);
}

void ColorPicker::setColorWithoutNotify(const Color& c) {
  color_ = c;
  fromColor(c);
  hexRefused_ = false;
  showHex();
}

void ColorPicker::setColor(const Color& c) {
  const Color old = color_;
  color_ = c;
  fromColor(c);
  changed(old);
}

void ColorPicker::setHSV(float h, float s, float v) {
  h_ = clamp01(h);
  s_ = clamp01(s);
  v_ = clamp01(v);
  // h_ may stay at 1, which is the same hue as 0 and is converted as 0. The HSV form is kept as
  // given, not read back from the colour, so dragging through grey or black does not lose the hue.
  // HSV has no alpha, so the old one is carried over.
  Color c = Color::fromHSV(h_ >= 1 ? 0 : h_, s_, v_);
  c.a = color_.a;
  const Color old = color_;
  color_ = c;
  changed(old);
}

// Keeps the first of equal colours and stops at maxRecent, so the order given is the order shown.
void ColorPicker::setRecentColors(std::vector<Color> colors) {
  recent_.clear();
  for (const Color& c : colors) {
    if (static_cast<int>(recent_.size()) >= maxRecent) break;
    bool seen = false;
    for (const Color& r : recent_) seen = seen || sameBytes(r, c);
    if (!seen) recent_.push_back(c);
  }
}

void ColorPicker::rememberColor(const Color& c) {
  // Removing an equal entry before inserting moves a colour picked again to the front instead of
  // listing it twice.
  std::erase_if(recent_, [&](const Color& r) { return sameBytes(r, c); });
  recent_.insert(recent_.begin(), c);
  if (static_cast<int>(recent_.size()) > std::max(0, maxRecent)) recent_.resize(static_cast<size_t>(std::max(0, maxRecent)));
}

bool ColorPicker::pickRecent(size_t i) {
  if (i >= recent_.size()) return false;
  // The list is not reordered by a pick, so the swatches and their digit keys stay where they
  // were.
  setColor(recent_[i]);
  return true;
}

bool ColorPicker::applyHex(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  std::string withHash(text);
  // The # is optional when typing: " ff8800 " is trimmed and parsed as "#ff8800".
  if (!withHash.empty() && withHash.front() != '#') withHash.insert(withHash.begin(), '#');
  const std::optional<Color> c = parseHexColor(withHash);
  if (!c) {
    // The colour stays as it was; the flag makes draw mark the field and showHex leave the text
    // alone.
    hexRefused_ = true;
    return false;
  }
  hexRefused_ = false;
  const Color old = color_;
  setColor(*c);
  if (!(color_ == old)) rememberColor(color_);
  if (hexField && !hexField->isFocused()) hexField->setTextWithoutNotify(hexText(color_));
  return true;
}

// ------------------------------------------------------------------ layout

ScreenRect ColorPicker::hexRowRect(const ScreenRect& r, float scale) const {
  // Without a field the row is a line of no height at the bottom edge, which swatchRow takes as
  // its floor without adding a gap.
  if (!hexField) return {r.x, r.y + r.height, r.width, 0};
  const float h = std::min(r.height, hexRowHeight * scale);
  return {r.x, r.y + r.height - h, r.width, h};
}

ScreenRect ColorPicker::swatchRow(const ScreenRect& r, float scale) const {
  if (maxRecent <= 0) return {r.x, hexRowRect(r, scale).y, r.width, 0};
  const ScreenRect hex = hexRowRect(r, scale);
  const float g = gap * scale;
  const int n = maxRecent;
  // The width is shared among maxRecent squares and the gaps between them: 300 wide with 8
  // swatches and gaps of 8 gives (300 - 56) / 8 = 30.5 a side.
  const float side = std::max(0.0f, (r.width - g * static_cast<float>(n - 1)) / static_cast<float>(n));
  const float bottom = hex.height > 0 ? hex.y - g : hex.y;
  return {r.x, std::max(r.y, bottom - side), r.width, std::min(side, bottom - r.y)};
}

ScreenRect ColorPicker::swatchRect(const ScreenRect& r, size_t i, float scale) const {
  const ScreenRect row = swatchRow(r, scale);
  const float g = gap * scale;
  // The side is the row's height, so swatches stay square and shrink together when there is little
  // room above the hex row.
  const float side = row.height;
  return {r.x + static_cast<float>(i) * (side + g), row.y, side, side};
}

ScreenRect ColorPicker::squareRect(const ScreenRect& r, float scale) const {
  const ScreenRect row = swatchRow(r, scale);
  const float bottom = row.height > 0 ? row.y - gap * scale : row.y;
  // The bar takes 12% of the width, at least 8 pixels, and half of that separates it from the
  // square: 300 wide gives a bar of 36, a gap of 18 and a square of 246. valueRect repeats the bar
  // formula, so the two must change together.
  const float bar = std::max(8.0f, r.width * 0.12f), g = bar * 0.5f;
  return {r.x, r.y, std::max(0.0f, r.width - bar - g), std::max(0.0f, bottom - r.y)};
}

ScreenRect ColorPicker::valueRect(const ScreenRect& r, float scale) const {
  const ScreenRect sq = squareRect(r, scale);
  const float bar = std::max(8.0f, r.width * 0.12f);
  return {r.x + r.width - bar, r.y, bar, sq.height};
}

// ------------------------------------------------------------------ input

void ColorPicker::apply(Vector2 p) {
  const ScreenRect r = screenRect();
  const float scale = canvasScale();
  if (dragging_ == Part::Square) {
    const ScreenRect sq = squareRect(r, scale);
    const float h = sq.width > 0 ? clamp01((p.x - sq.x) / sq.width) : 0;
    // Screen y grows downwards, so a point three quarters down gives saturation 0.25. A drag
    // outside the square goes past 0 or 1 here and is clamped in setHSV.
    const float s = sq.height > 0 ? 1.0f - (p.y - sq.y) / sq.height : 0;
    // The far right edge is red again: keep it just short of a full turn.
    setHSV(std::min(h, 0.9999f), s, v_);
  } else if (dragging_ == Part::Value) {
    const ScreenRect vr = valueRect(r, scale);
    setHSV(h_, s_, vr.height > 0 ? 1.0f - (p.y - vr.y) / vr.height : 0);
  }
}

void ColorPicker::onPointerDown(const PointerEvent& e) {
  const ScreenRect r = screenRect();
  const float scale = canvasScale();
  selected_ = true;
  // Lets update() tell this press from one made elsewhere in the same frame, which would deselect
  // the picker.
  pressedFrame_ = world().time().frameCount();
  dragging_ = Part::None;
  if (squareRect(r, scale).contains(e.position)) dragging_ = Part::Square;
  else if (valueRect(r, scale).contains(e.position)) dragging_ = Part::Value;
  else {
    for (size_t i = 0; i < static_cast<size_t>(std::max(0, maxRecent)); ++i)
      if (swatchRect(r, i, scale).contains(e.position)) pickRecent(i);
    // dragging_ is None here, so releasing after a swatch press does not add to the recent list.
    return;
  }
  apply(e.position);
}

void ColorPicker::onDrag(const PointerEvent& e) { apply(e.position); }

void ColorPicker::onPointerUp(const PointerEvent&) {
  if (dragging_ != Part::None) rememberColor(color_);
  dragging_ = Part::None;
}

void ColorPicker::update() {
  Input& in = world().get<Input>();
  // A press anywhere else hands the keyboard back.
  bool pressed = in.getMouseButtonDown(0);
  for (const Touch& t : in.touches()) pressed = pressed || t.phase == TouchPhase::Began;
  if (pressed && pressedFrame_ != world().time().frameCount()) selected_ = false;
  if (!selected_ || (hexField && hexField->isFocused())) return;
  // Another text field has the keyboard, so its digits and arrows must not change the colour.
  if (world().get<UiSystem>().focusedField()) return;

  if (in.getKeyDown(Key::Tab) && hexField) {
    hexField->activate();
    return;
  }
  const Key digits[] = {Key::Alpha1, Key::Alpha2, Key::Alpha3, Key::Alpha4, Key::Alpha5,
                        Key::Alpha6, Key::Alpha7, Key::Alpha8, Key::Alpha9};
  // Keys 1 to 9 pick the swatches in order; pickRecent ignores a number beyond the list.
  for (size_t i = 0; i < 9; ++i)
    if (in.getKeyDown(digits[i])) pickRecent(i);

  // A tap moves one step, holding sweeps: the whole range in about two seconds.
  const float dt = world().time().unscaledDeltaTime();
  // Opposite keys held together cancel out. Unscaled time keeps the sweep speed independent of the
  // game's time scale.
  auto axis = [&](Key minus, Key plus) {
    float d = 0;
    if (in.getKeyDown(plus)) d += 0.02f;
    else if (in.getKey(plus)) d += 0.5f * dt;
    if (in.getKeyDown(minus)) d -= 0.02f;
    else if (in.getKey(minus)) d -= 0.5f * dt;
    return d;
  };
  const bool shift = in.getKey(Key::LeftShift) || in.getKey(Key::RightShift);
  const float dh = axis(Key::Left, Key::Right);
  const float dv = axis(Key::Down, Key::Up);
  if (dh != 0 || dv != 0) {
    float h = h_ + dh;
    // Subtracting the floor wraps both ways: 1.01 becomes 0.01 and -0.01 becomes 0.99.
    h -= std::floor(h);  // the hue goes round
    if (shift) setHSV(h, s_, v_ + dv);
    else setHSV(h, s_ + dv, v_);
    keyEdited_ = true;
  }
  // A sweep is remembered once, when the last arrow is let go, so its steps do not flood the
  // recent list.
  const bool arrowsUp = !in.getKey(Key::Left) && !in.getKey(Key::Right) && !in.getKey(Key::Up) && !in.getKey(Key::Down);
  if (keyEdited_ && arrowsUp) {
    rememberColor(color_);
    keyEdited_ = false;
  }
}

// ------------------------------------------------------------------ drawing

void ColorPicker::draw(UiPainter& p, const ScreenRect& r, float scale) {
  const ScreenRect sq = squareRect(r, scale);
  // Hue across in six bands (each band is exact: within a sixth of the turn
  // the colour is bilinear in hue and saturation), saturation down to grey.
  const Color grey{v_, v_, v_, 1};
  for (int i = 0; i < 6; ++i) {
    const float a = static_cast<float>(i) / 6, b = static_cast<float>(i + 1) / 6;
    const Color ca = Color::fromHSV(a, 1, v_), cb = Color::fromHSV(b >= 1 ? 0.9999f : b, 1, v_);
    // The extra half pixel overlaps the next band, so rounding leaves no seam between them.
    p.fillGradient({sq.x + sq.width * a, sq.y, sq.width / 6 + 0.5f, sq.height}, ca, cb, grey, grey);
  }
  const Vector2 at{sq.x + h_ * sq.width, sq.y + (1 - s_) * sq.height};
  const Color ring = v_ > 0.5f ? Color::black() : Color::white();
  p.strokeCircle(at, 9 * scale, ring, std::max(1.0f, 2 * scale));

  // Value: the colour at full brightness down to black.
  const ScreenRect vr = valueRect(r, scale);
  const Color bright = Color::fromHSV(h_ >= 1 ? 0 : h_, s_, 1);
  p.fillGradient(vr, bright, bright, Color::black(), Color::black());
  p.strokeRect(vr, Color{1, 1, 1, 0.25f}, 0, std::max(1.0f, scale));
  const float y = vr.y + (1 - v_) * vr.height;
  p.strokeRect({vr.x - 2 * scale, y - 3 * scale, vr.width + 4 * scale, 6 * scale}, ring == Color::black() ? Color::white() : ring,
               2 * scale, std::max(1.0f, 2 * scale));

  // Swatches: the colours picked last; empty ones are outlined.
  for (size_t i = 0; i < static_cast<size_t>(std::max(0, maxRecent)); ++i) {
    const ScreenRect s = swatchRect(r, i, scale);
    // Swatches share one size, so if one is empty the rest are too.
    if (s.empty()) break;
    if (i < recent_.size()) {
      Color c = recent_[i];
      c.a = 1;
      p.fillRect(s, c, 6 * scale);
      // Matching uses the stored colour with its alpha, though the swatch is painted opaque. The
      // negative inset puts the outline outside the swatch.
      if (sameBytes(recent_[i], color_)) p.strokeRect(s.inset(-2 * scale), Color::white(), 7 * scale, std::max(1.0f, 2 * scale));
    } else {
      p.strokeRect(s, Color{1, 1, 1, 0.22f}, 6 * scale, std::max(1.0f, scale));
    }
  }

  // The hex row: the field is its own widget; beside it the colour it holds,
  // or why the text was refused.
  const ScreenRect row = hexRowRect(r, scale);
  if (row.height > 0 && hexField) {
    const ScreenRect field = hexField->screenRect();
    // The field is laid out on its own and may reach past the row, so the start is clamped to keep
    // the remaining width from going negative.
    const float left = std::clamp(field.x + field.width + gap * scale, row.x, row.x + row.width);
    const ScreenRect rest{left, row.y, row.x + row.width - left, row.height};
    if (hexRefused_) {
      p.strokeRect(field.inset(-2 * scale), kRefused, 8 * scale, std::max(1.0f, 2 * scale));
      TextStyle t;
      t.size = std::min(22.0f, hexRowHeight * 0.4f) * scale;
      t.color = kRefused;
      t.align = {0, 0.5f};
      p.text(rest, translated("not a colour"), t);
    } else if (!rest.empty()) {
      Color c = color_;
      c.a = 1;
      p.fillRect(rest.inset(4 * scale), c, 6 * scale);
    }
  }
  if (selected_) p.strokeRect(r.inset(-4 * scale), Color{0.35f, 0.75f, 1.0f, 0.7f}, 10 * scale, std::max(1.0f, scale));
}

}  // namespace moto
