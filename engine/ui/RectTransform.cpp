/*
 * Turns anchors, pivot, offset and size into a rectangle in canvas units, with y upwards.
 * uiSpaceOf() climbs to the nearest root canvas, or to the whole screen if there is none, and on
 * the way back down each RectTransform is placed in its parent's space. Nothing is cached, so each
 * query repeats the climb and sees the current values.
 */
#include "engine/ui/RectTransform.h"

#include "engine/input/Screen.h"
#include "engine/scene/Fields.h"
#include "engine/scene/World.h"
#include "engine/ui/Canvas.h"

namespace moto {

void RectTransform::reflect(Fields& f) {
  // Anchors are fractions of the parent; positions and sizes canvas units.
  f("anchorMin", anchorMin, field::range(0, 1));
  f("anchorMax", anchorMax, field::range(0, 1));
  f("pivot", pivot, field::range(-10, 10));
  f("anchoredPosition", anchoredPosition, field::range(-100000, 100000));
  f("sizeDelta", sizeDelta, field::range(-100000, 100000));
}

void RectTransform::stretch() {
  anchorMin = {0, 0};
  anchorMax = {1, 1};
  anchoredPosition = {};
  sizeDelta = {};
}

// The anchors span a part of the parent, and sizeDelta is added to that span, so it is the full
// size when the anchors coincide.
UiSpace RectTransform::placeIn(const UiSpace& p) const {
  const Vector2 lo{p.x + anchorMin.x * p.w, p.y + anchorMin.y * p.h};
  const Vector2 hi{p.x + anchorMax.x * p.w, p.y + anchorMax.y * p.h};
  float w = hi.x - lo.x + sizeDelta.x;
  float h = hi.y - lo.y + sizeDelta.y;
  // Scale on the object (an animated pop, say) grows the rectangle about its pivot.
  const Vector3 s = transform().localScale();
  w *= s.x;
  h *= s.y;
  // Taken from the unscaled anchor span, so scaling leaves the pivot where it is. In a parent 200
  // wide, with anchors and pivot at 0.5 and a size of 100, x is 50; at scale 2 the width is 200
  // and x is 0.
  const Vector2 pivotAt{lo.x + (hi.x - lo.x) * pivot.x + anchoredPosition.x,
                        lo.y + (hi.y - lo.y) * pivot.y + anchoredPosition.y};
  // Copying the parent's space carries its scale and screen height along.
  UiSpace out = p;
  out.x = pivotAt.x - pivot.x * w;
  out.y = pivotAt.y - pivot.y * h;
  out.w = w;
  out.h = h;
  return out;
}

UiSpace RectTransform::space() const { return uiSpaceOf(gameObject(), world().get<Screen>()); }
ScreenRect RectTransform::screenRect() const { return space().toScreen(); }
Vector2 RectTransform::size() const {
  UiSpace s = space();
  return {s.w, s.h};
}

namespace {

UiSpace screenSpace(const Screen& s) {
  UiSpace u;
  u.w = static_cast<float>(s.width);
  u.h = static_cast<float>(s.height);
  u.scale = 1;
  u.screenHeight = static_cast<float>(s.height);
  return u;
}

UiSpace canvasSpace(const Canvas& c, const Screen& s) {
  UiSpace u;
  const float w = static_cast<float>(s.width), h = static_cast<float>(s.height);
  u.scale = c.scaleFor(w, h);
  // Canvas units are pixels divided by the scale: 1920 pixels at scale 2 are 960 units.
  u.w = w / u.scale;
  u.h = h / u.scale;
  u.screenHeight = h;
  return u;
}

}  // namespace

// One downward step, for callers that already hold the parent's space. A root canvas ignores that
// space, and an object without a RectTransform passes it on unchanged.
UiSpace uiChildSpace(const UiSpace& parent, const GameObject& child, const Screen& screen) {
  if (const Canvas* c = child.getComponent<Canvas>(); c && c->isRoot()) return canvasSpace(*c, screen);
  if (const RectTransform* r = child.getComponent<RectTransform>()) return r->placeIn(parent);
  return parent;
}

UiSpace uiSpaceOf(const GameObject& object, const Screen& screen) {
  if (const Canvas* c = object.getComponent<Canvas>(); c && c->isRoot()) return canvasSpace(*c, screen);
  const Transform* parent = object.transform().parent();
  UiSpace p = parent ? uiSpaceOf(parent->gameObject(), screen) : screenSpace(screen);
  return uiChildSpace(p, object, screen);
}

}  // namespace moto
