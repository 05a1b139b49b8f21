#pragma once
// Widgets that follow a pointer while it is held (sliders, scroll views, the
// joystick, the colour picker). A drag begins once the pointer moves past a
// small threshold, or at once when the pressed widget handles the drag itself.
#include "engine/scene/Pointer.h"

namespace moto {

class DragHandler {
 public:
  virtual ~DragHandler() = default;
  virtual void onBeginDrag(const PointerEvent&) {}
  virtual void onDrag(const PointerEvent&) = 0;
  virtual void onEndDrag(const PointerEvent&) {}
};

}  // namespace moto
