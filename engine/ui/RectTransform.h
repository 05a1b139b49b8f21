#pragma once
// The screen rectangle of a widget, anchored inside its parent's rectangle.
// Anchors, pivot and positions follow the usual UI convention: anchors 0..1
// measured from the parent's bottom-left corner, y up, positions and sizes in
// the canvas's units (its reference resolution), so a layout keeps its shape
// when the window is resized or turned to a phone's aspect ratio.
//
//   rect size = (anchorMax - anchorMin) * parent size + sizeDelta
//   pivot point = lerp(anchor min corner, anchor max corner, pivot) + anchoredPosition
//
// An object under a canvas without a RectTransform fills its parent.
#include "engine/core/Math.h"
#include "engine/scene/Component.h"
#include "engine/ui/ScreenRect.h"

namespace moto {

class GameObject;
class Screen;

// Where an object lies: its area in canvas units (bottom-left corner, y up),
// the canvas scale (pixels per unit) and the screen height, to turn it into pixels.
struct UiSpace {
  float x = 0, y = 0, w = 0, h = 0;
  float scale = 1;
  float screenHeight = 0;
  ScreenRect toScreen() const { return {x * scale, screenHeight - (y + h) * scale, w * scale, h * scale}; }
};

class RectTransform : public Component {
 public:
  Vector2 anchorMin{0.5f, 0.5f};
  Vector2 anchorMax{0.5f, 0.5f};
  Vector2 pivot{0.5f, 0.5f};
  Vector2 anchoredPosition;
  Vector2 sizeDelta{100, 100};

  void reflect(Fields& f) override;

  // Fills the parent (anchors 0..1, no offsets).
  void stretch();
  void setAnchors(Vector2 min, Vector2 max) { anchorMin = min; anchorMax = max; }

  // This rectangle inside the parent's area.
  UiSpace placeIn(const UiSpace& parent) const;
  // Where it lies on the current screen.
  ScreenRect screenRect() const;
  UiSpace space() const;
  // Its size in canvas units.
  Vector2 size() const;
};

// The area of any object on the current screen (canvases, rectangles and
// plain objects under them).
UiSpace uiSpaceOf(const GameObject& object, const Screen& screen);
// The area of `child` given its parent's.
UiSpace uiChildSpace(const UiSpace& parent, const GameObject& child, const Screen& screen);

}  // namespace moto
