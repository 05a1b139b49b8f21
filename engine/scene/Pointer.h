#pragma once
// What widgets and on-screen buttons implement to receive pointer presses, from
// the mouse, touches or a script alike.
#include <string>

#include "engine/core/Math.h"

namespace moto {

struct PointerEvent {
  int pointerId = 0;       // -1 the mouse, otherwise the touch's finger
  Vector2 position;        // screen pixels, origin top left
};

class PointerHandler {
 public:
  virtual ~PointerHandler() = default;
  virtual void onPointerDown(const PointerEvent&) {}
  virtual void onPointerUp(const PointerEvent&) {}
  // A press and release on the same widget.
  virtual void onPointerClick(const PointerEvent&) {}
};

// A widget whose text can be typed into.
class TextInputTarget {
 public:
  virtual ~TextInputTarget() = default;
  virtual void setInputText(const std::string& text) = 0;
};

}  // namespace moto
