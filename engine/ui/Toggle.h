#pragma once
// An on/off switch: a click flips it; onValueChanged passes the new state (a bool).
#include <string>

#include "engine/scene/Event.h"
#include "engine/ui/Selectable.h"

namespace moto {

class Toggle : public Selectable {
 public:
  Event onValueChanged{EventValueKind::Bool};
  std::string text;
  float textSize = 26;
  Color textColor = Color::white();
  Color checkColor{0.35f, 0.75f, 1.0f, 1.0f};

  void reflect(Fields& f) override;
  void draw(UiPainter& p, const ScreenRect& rect, float scale) override;
  void onPointerClick(const PointerEvent& e) override;

  bool isOn() const { return isOn_; }
  // Raises onValueChanged when the state changes.
  void setIsOn(bool on);
  void setIsOnWithoutNotify(bool on) { isOn_ = on; }

 private:
  bool isOn_ = true;
};

}  // namespace moto
