#pragma once
// A value between minValue and maxValue set by pressing or dragging along the
// track; wholeNumbers rounds it. onValueChanged passes the new value (a float).
#include "engine/scene/Event.h"
#include "engine/ui/DragHandler.h"
#include "engine/ui/Selectable.h"

namespace moto {

class Slider : public Selectable, public DragHandler {
 public:
  Event onValueChanged{EventValueKind::Float};
  float minValue = 0;
  float maxValue = 1;
  bool wholeNumbers = false;
  bool vertical = false;  // bottom to top instead of left to right
  // Off: a progress bar, drawn as a full-height bar with no knob to grab.
  bool showHandle = true;
  Color fillColor{0.35f, 0.75f, 1.0f, 0.95f};
  Color handleColor{0.95f, 0.96f, 1.0f, 1.0f};

  void reflect(Fields& f) override;
  void awake() override;
  void draw(UiPainter& p, const ScreenRect& rect, float scale) override;

  float value() const { return value_; }
  // Clamped (and rounded with wholeNumbers); raises onValueChanged when it changes.
  void setValue(float v);
  void setValueWithoutNotify(float v) { value_ = shape(v); }
  // 0..1 along the range.
  float normalizedValue() const;
  void setNormalizedValue(float t) { setValue(minValue + (maxValue - minValue) * clamp01(t)); }

  void onPointerDown(const PointerEvent& e) override;
  void onDrag(const PointerEvent& e) override;

 private:
  float shape(float v) const;
  void setFromPointer(Vector2 p);
  float value_ = 0;
};

}  // namespace moto
