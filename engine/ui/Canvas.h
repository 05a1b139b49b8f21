#pragma once
// The root of a screen layout. Its area is the whole screen measured in units
// of the reference resolution: the scale follows the screen's width, height or
// a blend (matchWidthOrHeight 0 = width, 1 = height), so widgets keep their
// proportions on any window or phone. Canvases draw in sortingOrder, lower
// first; widgets inside draw in hierarchy order (children over parents, later
// siblings over earlier ones).
#include "engine/core/Math.h"
#include "engine/scene/Component.h"

namespace moto {

class Canvas : public Component {
 public:
  Vector2 referenceResolution{1280, 720};
  float matchWidthOrHeight = 0.5f;
  bool scaleWithScreenSize = true;
  float scaleFactor = 1;  // pixels per unit when not scaling with the screen
  int sortingOrder = 0;

  void reflect(Fields& f) override;
  // Pixels per canvas unit for a screen of this size.
  float scaleFor(float screenWidth, float screenHeight) const;
  // The outermost canvas is the one that lays out; a canvas inside another is
  // just a rectangle in it.
  bool isRoot() const;

  void awake() override;
  void onEnable() override;
  void onDisable() override;
};

}  // namespace moto
