#pragma once
// A widget the player presses: it tracks the pointers holding it (several
// fingers at once), can be made non-interactable, and tints by state.
#include <set>

#include "engine/scene/Pointer.h"
#include "engine/ui/Widget.h"

namespace moto {

class Selectable : public Widget, public PointerHandler {
 public:
  bool interactable = true;
  Color normalColor{0.10f, 0.11f, 0.14f, 0.62f};
  Color pressedColor{0.30f, 0.33f, 0.40f, 0.80f};
  Color disabledColor{0.10f, 0.11f, 0.14f, 0.30f};
  float rounding = 12;  // canvas units

  void reflect(Fields& f) override;
  void onDisable() override;

  bool isPressed() const { return !pointers_.empty(); }
  int pressCount() const { return static_cast<int>(pointers_.size()); }
  // The background colour for the current state.
  Color stateColor() const;

  void onPointerDown(const PointerEvent& e) override;
  void onPointerUp(const PointerEvent& e) override;

 protected:
  bool holds(int pointerId) const { return pointers_.count(pointerId) != 0; }

 private:
  std::set<int> pointers_;
};

}  // namespace moto
