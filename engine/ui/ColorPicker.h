#pragma once
// Picks a colour by hue, saturation and value: a saturation/value square and a
// hue bar beside it, pressed or dragged. onColorChanged passes the new colour.
// The starting colour is what it shows each time it is shown again.
#include <optional>

#include "engine/scene/Event.h"
#include "engine/ui/DragHandler.h"
#include "engine/ui/Widget.h"

namespace moto {

class ColorPicker : public Widget, public PointerHandler, public DragHandler {
 public:
  Event onColorChanged{EventValueKind::Color};

  void reflect(Fields& f) override;
  void onEnable() override;
  void draw(UiPainter& p, const ScreenRect& rect, float scale) override;

  Color color() const { return color_; }
  // Raises onColorChanged when the colour changes.
  void setColor(const Color& c);
  void setColorWithoutNotify(const Color& c);
  // Until a starting colour is set, showing the picker keeps its colour.
  Color startingColor() const { return starting_.value_or(color_); }
  void setStartingColor(const Color& c) { starting_ = c; }
  float hue() const { return h_; }
  float saturation() const { return s_; }
  float value() const { return v_; }
  void setHSV(float h, float s, float v);

  // The parts of the picker inside its rectangle.
  ScreenRect squareRect(const ScreenRect& rect) const;
  ScreenRect hueRect(const ScreenRect& rect) const;

  void onPointerDown(const PointerEvent& e) override;
  void onPointerUp(const PointerEvent& e) override;
  void onDrag(const PointerEvent& e) override;

 private:
  enum class Part { None, Square, Hue };
  void apply(Vector2 p);
  void fromColor(const Color& c);
  Color color_ = Color::white();
  std::optional<Color> starting_;
  float h_ = 0, s_ = 0, v_ = 1;
  Part dragging_ = Part::None;
};

}  // namespace moto
