#pragma once
// A push button: onClick when a press is released over it, onDown and onUp for
// press-and-hold controls (each finger separately). Presses come from the
// mouse, touches or scripts through the PointerHandler calls. A rounded,
// semi-transparent background and an optional centred label.
#include <string>

#include "engine/scene/Event.h"
#include "engine/ui/Selectable.h"

namespace moto {

class Button : public Selectable {
 public:
  Event onClick;
  Event onDown;
  Event onUp;
  std::string text;
  float textSize = 28;  // canvas units
  Color textColor = Color::white();
  bool showBackground = true;

  void reflect(Fields& f) override;
  void draw(UiPainter& p, const ScreenRect& rect, float scale) override;

  void onPointerDown(const PointerEvent& e) override;
  void onPointerUp(const PointerEvent& e) override;
  void onPointerClick(const PointerEvent& e) override;
};

}  // namespace moto
