/*
 * Keeps the ids of the pointers holding a widget in a set, so it stays pressed until the last one
 * lifts, and picks its tint from that.
 */
#include "engine/ui/Selectable.h"

#include "engine/scene/Fields.h"

namespace moto {

void Selectable::reflect(Fields& f) {
  Widget::reflect(f);
  f("interactable", interactable);
  f("normalColor", normalColor);
  f("pressedColor", pressedColor);
  f("disabledColor", disabledColor);
  f("rounding", rounding, field::range(0, 10000));
}

// A hidden widget holds no presses: showing it again starts released.
void Selectable::onDisable() { pointers_.clear(); }

Color Selectable::stateColor() const {
  if (!interactable) return disabledColor;
  return isPressed() ? pressedColor : normalColor;
}

void Selectable::onPointerDown(const PointerEvent& e) {
  if (interactable) pointers_.insert(e.pointerId);
}

// Erases even when not interactable, so disabling the widget mid-press leaves no pointer behind.
void Selectable::onPointerUp(const PointerEvent& e) { pointers_.erase(e.pointerId); }

}  // namespace moto
