/*
 * Writes anchors, pivots and positions into the RectTransforms of the active children, one after
 * another along the chosen axis. It computes no screen rectangles itself, so it has to run before
 * layout reads those values. With fitContent it then sizes its own rectangle to the total.
 */
#include "engine/ui/LayoutGroup.h"

#include "engine/input/Screen.h"
#include "engine/scene/Fields.h"
#include "engine/scene/World.h"
#include "engine/ui/RectTransform.h"

namespace moto {

void LayoutGroup::reflect(Fields& f) {
  f("vertical", vertical);
  f("spacing", spacing, field::range(-10000, 10000));
  f("paddingLeft", paddingLeft, field::range(0, 10000));
  f("paddingRight", paddingRight, field::range(0, 10000));
  f("paddingTop", paddingTop, field::range(0, 10000));
  f("paddingBottom", paddingBottom, field::range(0, 10000));
  f("controlChildSize", controlChildSize);
  f("fitContent", fitContent);
}

void LayoutGroup::arrange() {
  // Running distance from the top or left edge to the next child.
  float at = vertical ? paddingTop : paddingLeft;
  bool any = false;
  for (Transform* t : transform().children()) {
    GameObject& child = t->gameObject();
    if (!child.activeSelf()) continue;
    RectTransform* r = child.getComponent<RectTransform>();
    if (!r) continue;
    if (any) at += spacing;
    any = true;
    // Placement multiplies a child's size by its scale, so the room it takes is scaled too.
    const Vector3 s = child.transform().localScale();
    if (vertical) {
      if (controlChildSize) {
        r->anchorMin = {0, 1};
        r->anchorMax = {1, 1};
        // In a parent 300 wide with paddings 10 and 20, the child gets 300 - 30 = 270 and its
        // centre moves by -5, so it spans 10 to 280.
        r->sizeDelta.x = -(paddingLeft + paddingRight);
        r->pivot = {0.5f, 1};
        // Anchors measure y upwards, so moving down the list is negative.
        r->anchoredPosition = {(paddingLeft - paddingRight) * 0.5f, -at};
      } else {
        r->anchorMin = r->anchorMax = {0, 1};
        r->pivot = {0, 1};
        r->anchoredPosition = {paddingLeft, -at};
      }
      at += r->sizeDelta.y * s.y;
    } else {
      if (controlChildSize) {
        r->anchorMin = {0, 0};
        r->anchorMax = {0, 1};
        r->sizeDelta.y = -(paddingTop + paddingBottom);
        r->pivot = {0, 0.5f};
        r->anchoredPosition = {at, (paddingBottom - paddingTop) * 0.5f};
      } else {
        r->anchorMin = r->anchorMax = {0, 1};
        r->pivot = {0, 1};
        r->anchoredPosition = {at, -paddingTop};
      }
      at += r->sizeDelta.x * s.x;
    }
  }
  if (!fitContent) return;
  RectTransform* self = getComponent<RectTransform>();
  if (!self) return;
  const float total = at + (vertical ? paddingBottom : paddingRight);
  // The anchors give part of the size; sizeDelta makes up the rest.
  float anchored = 0;
  // With anchors from 0 to 1 in a parent 400 high and content of 1000, sizeDelta.y becomes 600.
  const float span = vertical ? self->anchorMax.y - self->anchorMin.y : self->anchorMax.x - self->anchorMin.x;
  if (span != 0) {
    if (const Transform* p = transform().parent()) {
      UiSpace ps = uiSpaceOf(p->gameObject(), world().get<Screen>());
      anchored = span * (vertical ? ps.h : ps.w);
    }
  }
  if (vertical) self->sizeDelta.y = total - anchored;
  else self->sizeDelta.x = total - anchored;
}

}  // namespace moto
