#pragma once
// An on-screen stick that appears where a press begins inside its area and
// reports how far the pointer has been pulled from there: horizontal() and
// vertical() in -1..1, the pair clamped to the unit circle (right and up
// positive). With no pointer on it, the deflection comes from a scripted
// override (Input::stickOverride), else the arrow/WASD keys or the gamepad's
// left stick. axisOptions limits it to one axis: "Both", "Horizontal", "Vertical".
#include <string>

#include "engine/core/Math.h"
#include "engine/ui/DragHandler.h"
#include "engine/ui/Widget.h"

namespace moto {

class FloatingJoystick : public Widget, public PointerHandler, public DragHandler {
 public:
  float handleRange = 1;   // how far the knob travels, in background radii
  float deadZone = 0;      // deflections shorter than this read 0
  float backgroundSize = 180;  // diameter, canvas units
  std::string axisOptions = "Both";
  // The input axes that move it when no pointer holds it (keys and gamepad).
  std::string horizontalAxis = "Horizontal";
  std::string verticalAxis = "Vertical";
  Color backgroundColor{1, 1, 1, 0.18f};
  Color handleColor{1, 1, 1, 0.55f};

  void reflect(Fields& f) override;
  void onDisable() override;
  void draw(UiPainter& p, const ScreenRect& rect, float scale) override;

  float horizontal() const { return direction().x; }
  float vertical() const { return direction().y; }
  Vector2 direction() const;
  // Whether a pointer holds it, and where the stick appeared (screen pixels).
  bool isHeld() const { return pointer_ != kNone; }
  Vector2 center() const { return center_; }

  void onPointerDown(const PointerEvent& e) override;
  void onPointerUp(const PointerEvent& e) override;
  void onDrag(const PointerEvent& e) override;

 private:
  static constexpr int kNone = -1000000;
  Vector2 shape(Vector2 v) const;
  float radiusPixels() const;
  int pointer_ = kNone;
  Vector2 center_;
  Vector2 pointerDeflection_;
};

}  // namespace moto
