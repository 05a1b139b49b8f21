#pragma once
// A text on the screen. alignment is one of UpperLeft, UpperCenter, UpperRight,
// MiddleLeft, MiddleCenter, MiddleRight, LowerLeft, LowerCenter, LowerRight.
// Cheap to rewrite every frame (the speedometer does). Takes no pointer hits
// unless raycastTarget is set.
#include <string>

#include "engine/ui/UiPainter.h"
#include "engine/ui/Widget.h"

namespace moto {

class Text : public Widget {
 public:
  std::string text;
  float fontSize = 28;  // canvas units
  Color color = Color::white();
  std::string alignment = "MiddleCenter";
  bool bold = false;
  bool wrap = true;
  // Shown in the player's language; off for texts that are data (names,
  // chat, a room's name), which are shown as they are.
  bool translate = true;

  Text() { raycastTarget = false; }
  void reflect(Fields& f) override;
  void draw(UiPainter& p, const ScreenRect& rect, float scale) override;

  void setText(const std::string& t) { text = t; }
  const std::string& getText() const { return text; }
  TextAlign align() const;
};

// "MiddleCenter" and the like; centred for anything else.
TextAlign parseTextAlign(const std::string& name);

}  // namespace moto
