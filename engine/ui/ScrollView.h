#pragma once
// A view onto content that may be longer than it: dragging or the mouse wheel
// moves the content, which is clipped to the view. scrollValue runs from 1 at
// the top to 0 at the bottom (horizontally from 0 at the left to 1 at the
// right); with nothing hidden it is 1 (0 horizontally). onValueChanged passes it (a float) whenever it changes, from scrolling
// or from the content growing. The content is a child with a RectTransform,
// anchored to the view's top (a LayoutGroup on it can stack and size entries).
#include "engine/scene/Event.h"
#include "engine/scene/Object.h"
#include "engine/ui/DragHandler.h"
#include "engine/ui/Widget.h"

namespace moto {

class RectTransform;

class ScrollView : public Widget, public DragHandler {
 public:
  Event onValueChanged{EventValueKind::Float};
  Ref<RectTransform> content;
  bool vertical = true;  // false: scrolls horizontally
  float scrollSensitivity = 40;  // canvas units per wheel step
  Color backgroundColor{0, 0, 0, 0.25f};
  bool showScrollbar = true;

  void reflect(Fields& f) override;
  void lateUpdate() override;
  void draw(UiPainter& p, const ScreenRect& rect, float scale) override;

  float scrollValue() const;
  void setScrollValue(float v);
  // Content length beyond the view, in canvas units (0 when it fits).
  float hiddenLength() const;
  void scrollBy(float units);  // positive shows what lies further down (right)

  void onBeginDrag(const PointerEvent& e) override;
  void onDrag(const PointerEvent& e) override;

 private:
  float offset() const;  // how far the content has moved, canvas units
  void setOffset(float units);
  void report();
  Vector2 dragStart_;
  float dragStartOffset_ = 0;
  float lastReported_ = -1;
};

}  // namespace moto
