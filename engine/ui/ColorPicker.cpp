#include "engine/ui/ColorPicker.h"

#include "engine/scene/Fields.h"
#include "engine/scene/World.h"
#include "engine/ui/UiPainter.h"

namespace moto {

void ColorPicker::reflect(Fields& f) {
  Widget::reflect(f);
  f("color", color_);
  const Color unset{-1, -1, -1, -1};
  Color starting = starting_.value_or(unset);
  f("startingColor", starting);
  if (!(starting == unset)) starting_ = starting;
  f("onColorChanged", onColorChanged);
  fromColor(color_);
}

void ColorPicker::onEnable() {
  // Each time it is shown it starts from the starting colour.
  if (!starting_) return;
  color_ = *starting_;
  fromColor(color_);
}

void ColorPicker::fromColor(const Color& c) {
  float h = 0, s = 0, v = 0;
  c.toHSV(h, s, v);
  // Grey has no hue, black no saturation either: keep the ones the picker had.
  if (s > 0 && v > 0) h_ = h;
  if (v > 0) s_ = s;
  v_ = v;
}

void ColorPicker::setColorWithoutNotify(const Color& c) {
  color_ = c;
  fromColor(c);
}

void ColorPicker::setColor(const Color& c) {
  const Color old = color_;
  setColorWithoutNotify(c);
  if (!(color_ == old)) onColorChanged.invoke(world(), color_);
}

void ColorPicker::setHSV(float h, float s, float v) {
  h_ = clamp01(h);
  s_ = clamp01(s);
  v_ = clamp01(v);
  Color c = Color::fromHSV(h_, s_, v_);
  c.a = color_.a;
  const Color old = color_;
  color_ = c;
  if (!(color_ == old)) onColorChanged.invoke(world(), color_);
}

ScreenRect ColorPicker::squareRect(const ScreenRect& r) const {
  const float bar = std::max(8.0f, r.width * 0.12f), gap = bar * 0.5f;
  return {r.x, r.y, std::max(0.0f, r.width - bar - gap), r.height};
}

ScreenRect ColorPicker::hueRect(const ScreenRect& r) const {
  const float bar = std::max(8.0f, r.width * 0.12f);
  return {r.x + r.width - bar, r.y, bar, r.height};
}

void ColorPicker::apply(Vector2 p) {
  const ScreenRect r = screenRect();
  if (dragging_ == Part::Square) {
    const ScreenRect sq = squareRect(r);
    const float s = sq.width > 0 ? (p.x - sq.x) / sq.width : 0;
    const float v = sq.height > 0 ? 1.0f - (p.y - sq.y) / sq.height : 0;
    setHSV(h_, s, v);
  } else if (dragging_ == Part::Hue) {
    const ScreenRect hr = hueRect(r);
    setHSV(hr.height > 0 ? clamp01((p.y - hr.y) / hr.height) : 0, s_, v_);
  }
}

void ColorPicker::onPointerDown(const PointerEvent& e) {
  const ScreenRect r = screenRect();
  if (squareRect(r).contains(e.position)) dragging_ = Part::Square;
  else if (hueRect(r).contains(e.position)) dragging_ = Part::Hue;
  else return;
  apply(e.position);
}

void ColorPicker::onDrag(const PointerEvent& e) { apply(e.position); }

void ColorPicker::onPointerUp(const PointerEvent&) { dragging_ = Part::None; }

void ColorPicker::draw(UiPainter& p, const ScreenRect& r, float scale) {
  const ScreenRect sq = squareRect(r);
  const Color pure = Color::fromHSV(h_, 1, 1);
  // White to the hue across, then transparent to black downwards.
  p.fillGradient(sq, Color::white(), pure, pure, Color::white());
  p.fillGradient(sq, Color::clear(), Color::clear(), Color::black(), Color::black());
  const Vector2 at{sq.x + s_ * sq.width, sq.y + (1 - v_) * sq.height};
  p.strokeCircle(at, 9 * scale, v_ > 0.5f ? Color::black() : Color::white(), std::max(1.0f, 2 * scale));

  const ScreenRect hr = hueRect(r);
  for (int i = 0; i < 6; ++i) {
    const float a = static_cast<float>(i) / 6, b = static_cast<float>(i + 1) / 6;
    const Color ca = Color::fromHSV(a, 1, 1), cb = Color::fromHSV(b >= 1 ? 0.9999f : b, 1, 1);
    p.fillGradient({hr.x, hr.y + hr.height * a, hr.width, hr.height / 6 + 0.5f}, ca, ca, cb, cb);
  }
  const float y = hr.y + h_ * hr.height;
  p.strokeRect({hr.x - 2 * scale, y - 3 * scale, hr.width + 4 * scale, 6 * scale}, Color::white(), 2 * scale,
               std::max(1.0f, 2 * scale));
}

}  // namespace moto
