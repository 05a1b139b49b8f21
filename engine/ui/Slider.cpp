/*
 * Turns a pointer position along a track into a number between two limits. Presses and drags go
 * through setFromPointer(), which computes a fraction of the track, and setValue() passes new
 * values through shape() before storing them and raising the event. Drawing goes the other way,
 * from the stored value back to a fraction with normalizedValue().
 */
#include "engine/ui/Slider.h"

#include <cmath>

#include "engine/scene/Fields.h"
#include "engine/scene/World.h"
#include "engine/ui/UiPainter.h"

namespace moto {

void Slider::reflect(Fields& f) {
  Selectable::reflect(f);
  f("minValue", minValue, field::range(-1e9, 1e9));
  f("maxValue", maxValue, field::range(-1e9, 1e9));
  f("wholeNumbers", wholeNumbers);
  f("value", value_, field::range(-1e9, 1e9));
  f("vertical", vertical);
  f("onValueChanged", onValueChanged);
  f("fillColor", fillColor);
  f("handleColor", handleColor);
  f("showHandle", showHandle);
}

void Slider::awake() {
  Selectable::awake();
  // Brings the loaded value into range once all fields are read, without an event.
  value_ = shape(value_);
}

float Slider::shape(float v) const {
  // The limits may be given in reverse; normalizedValue() keeps their direction, so 8 between 10
  // and 0 lies at 0.2.
  const float lo = std::min(minValue, maxValue), hi = std::max(minValue, maxValue);
  // NaN equals nothing, itself included, so once stored it would defeat the comparison in
  // setValue().
  if (std::isnan(v)) v = lo;
  v = clamp(v, lo, hi);
  if (wholeNumbers) v = std::round(v);
  return v;
}

void Slider::setValue(float v) {
  v = shape(v);
  // Compared after shaping: with whole numbers, moving from 3.1 to 3.4 raises nothing.
  if (v == value_) return;
  value_ = v;
  onValueChanged.invoke(world(), value_);
}

float Slider::normalizedValue() const {
  if (maxValue == minValue) return 0;
  return clamp01((value_ - minValue) / (maxValue - minValue));
}

void Slider::setFromPointer(Vector2 p) {
  const ScreenRect r = screenRect();
  // Screen y runs down, hence the 1 minus: on a track from y 100 with height 200, a press at 150
  // gives 0.75.
  float t = vertical ? (r.height > 0 ? 1.0f - (p.y - r.y) / r.height : 0) : (r.width > 0 ? (p.x - r.x) / r.width : 0);
  setNormalizedValue(t);
}

void Slider::onPointerDown(const PointerEvent& e) {
  Selectable::onPointerDown(e);
  // Scripted presses carry no position: only a press on the track moves it.
  if (interactable && screenRect().contains(e.position)) setFromPointer(e.position);
}

void Slider::onDrag(const PointerEvent& e) {
  // There is no test against the track here, so a drag that strays off it still moves the value.
  if (interactable) setFromPointer(e.position);
}

void Slider::draw(UiPainter& p, const ScreenRect& r, float scale) {
  const float t = normalizedValue();
  // Without a handle the bar fills the whole thickness of the widget, like a progress bar.
  const float thick = showHandle ? std::max(4.0f, 10 * scale) : (vertical ? r.width : r.height);
  const float knob = std::min(vertical ? r.width : r.height, 40 * scale) * 0.5f;
  Color track = interactable ? Color{1, 1, 1, 0.22f} : Color{1, 1, 1, 0.1f};
  if (!vertical) {
    const ScreenRect bar{r.x, r.y + (r.height - thick) * 0.5f, r.width, thick};
    p.fillRect(bar, track, thick * 0.5f);
    p.fillRect({bar.x, bar.y, bar.width * t, bar.height}, fillColor, thick * 0.5f);
    if (showHandle) p.fillCircle({r.x + r.width * t, r.y + r.height * 0.5f}, knob, isPressed() ? fillColor : handleColor);
  } else {
    const ScreenRect bar{r.x + (r.width - thick) * 0.5f, r.y, thick, r.height};
    p.fillRect(bar, track, thick * 0.5f);
    // The fill starts lower down as t shrinks, so it grows from the bottom.
    p.fillRect({bar.x, bar.y + bar.height * (1 - t), bar.width, bar.height * t}, fillColor, thick * 0.5f);
    if (showHandle)
      p.fillCircle({r.x + r.width * 0.5f, r.y + r.height * (1 - t)}, knob, isPressed() ? fillColor : handleColor);
  }
}

}  // namespace moto
