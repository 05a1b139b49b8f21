/*
 * Moves a content rectangle inside the view by editing its anchoredPosition, so no scroll position
 * is stored apart from the content itself. Dragging, scrollBy and setScrollValue go through
 * setOffset, which clamps, and then report, which raises onValueChanged if the 0..1 value differs
 * from the last one reported. lateUpdate does the same after rearranging the content, so a change
 * in its length is caught as well.
 */
#include "engine/ui/ScrollView.h"

#include "engine/input/Screen.h"
#include "engine/scene/Fields.h"
#include "engine/scene/World.h"
#include "engine/ui/LayoutGroup.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/UiPainter.h"

namespace moto {

void ScrollView::reflect(Fields& f) {
  Widget::reflect(f);
  f("content", content);
  f("vertical", vertical);
  f("scrollSensitivity", scrollSensitivity, field::range(0, 10000));
  f("backgroundColor", backgroundColor);
  f("showScrollbar", showScrollbar);
  f("onValueChanged", onValueChanged);
}

// Both areas are measured afresh on each call, so the result follows the current layout. A view
// 300 high with content 420 high hides 120; shorter content gives 0, not a negative length.
float ScrollView::hiddenLength() const {
  if (!content) return 0;
  const Screen& s = world().get<Screen>();
  const UiSpace v = uiSpaceOf(gameObject(), s), c = uiSpaceOf(content->gameObject(), s);
  return std::max(0.0f, vertical ? c.h - v.h : c.w - v.w);
}

float ScrollView::offset() const {
  if (!content) return 0;
  const Screen& s = world().get<Screen>();
  const UiSpace v = uiSpaceOf(gameObject(), s), c = uiSpaceOf(content->gameObject(), s);
  // How far the content's top has risen above the view's top (or its left
  // edge moved left of the view's).
  return vertical ? (c.y + c.h) - (v.y + v.h) : v.x - c.x;
}

// Shifts by the difference from the current offset instead of assigning a position, so it works
// wherever the content is anchored.
void ScrollView::setOffset(float units) {
  if (!content) return;
  units = clamp(units, 0.0f, hiddenLength());
  const float delta = units - offset();
  if (vertical) content->anchoredPosition.y += delta;
  else content->anchoredPosition.x -= delta;
}

float ScrollView::scrollValue() const {
  const float hidden = hiddenLength();
  // Returns before the division when nothing is hidden.
  if (hidden <= 0) return vertical ? 1.0f : 0.0f;
  const float t = clamp01(offset() / hidden);
  return vertical ? 1.0f - t : t;
}

void ScrollView::setScrollValue(float v) {
  v = clamp01(v);
  setOffset((vertical ? 1.0f - v : v) * hiddenLength());
  report();
}

void ScrollView::scrollBy(float units) {
  setOffset(offset() + units);
  report();
}

void ScrollView::report() {
  const float v = scrollValue();
  if (lastReported_ < 0) {
    // The first reading is where it starts, not a change.
    lastReported_ = v;
    return;
  }
  if (v == lastReported_) return;
  lastReported_ = v;
  onValueChanged.invoke(world(), v);
}

void ScrollView::lateUpdate() {
  if (!content) return;
  // Entries are stacked first, so that the lengths read below belong to this frame.
  if (auto* group = content->getComponent<LayoutGroup>()) group->arrange();
  // Content that shrank (or was moved past an end) comes back into view.
  const float o = offset(), hidden = hiddenLength();
  // setOffset does the clamping: an offset of 120 with 80 hidden moves the content back by 40.
  if (o < 0 || o > hidden) setOffset(o);
  report();
}

void ScrollView::onBeginDrag(const PointerEvent& e) {
  dragStart_ = e.position;
  dragStartOffset_ = offset();
}

void ScrollView::onDrag(const PointerEvent& e) {
  const float scale = canvasScale();
  // Pointer positions are pixels and offsets canvas units, hence the division.
  const Vector2 moved = (e.position - dragStart_) / scale;
  // The content follows the finger.
  setOffset(dragStartOffset_ + (vertical ? -moved.y : -moved.x));
  report();
}

void ScrollView::draw(UiPainter& p, const ScreenRect& r, float scale) {
  if (backgroundColor.a > 0) p.fillRect(r, backgroundColor, 8 * scale);
  if (!showScrollbar) return;
  const float hidden = hiddenLength();
  if (hidden <= 0) return;
  const float viewLen = (vertical ? r.height : r.width) / scale;
  // The bar's share of the track equals the visible share of the content: 300 visible and 100
  // hidden gives 0.75.
  const float frac = viewLen / (viewLen + hidden);
  const float pos = 1.0f - scrollValue();
  const float thick = 6 * scale;
  if (vertical) {
    const float len = r.height * frac;
    p.fillRect({r.x + r.width - thick - 2 * scale, r.y + (r.height - len) * pos, thick, len}, {1, 1, 1, 0.35f}, thick * 0.5f);
  } else {
    const float len = r.width * frac;
    p.fillRect({r.x + (r.width - len) * (1.0f - pos), r.y + r.height - thick - 2 * scale, len, thick}, {1, 1, 1, 0.35f},
               thick * 0.5f);
  }
}

}  // namespace moto
