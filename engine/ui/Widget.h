#pragma once
// Base of every drawn widget. Each has a screen rectangle (from a RectTransform
// on its object, or its parent's) and draws itself through a UiPainter; when
// raycastTarget is set it takes pointer hits, which go to the pointer handlers
// on its object or the nearest parent that has some.
#include <string_view>

#include "engine/scene/Component.h"
#include "engine/ui/ScreenRect.h"

namespace moto {

class UiPainter;
class UiSystem;

class Widget : public Component {
 public:
  bool raycastTarget = true;

  void reflect(Fields& f) override;
  void awake() override;

  // Where it lies on the current screen, and pixels per canvas unit.
  ScreenRect screenRect() const;
  float canvasScale() const;

  // Draws at `rect` (pixels); `scale` turns canvas units into pixels.
  virtual void draw(UiPainter&, const ScreenRect& /*rect*/, float /*scale*/) {}
  // Whether a pointer at `p` hits it.
  virtual bool hits(Vector2 p, const ScreenRect& rect) const { return rect.contains(p); }

  // A widget that holds the screen (an open dropdown list) gets every press
  // until it lets go; see UiSystem::setModal.
  virtual void modalPress(int /*pointerId*/, Vector2 /*p*/) {}
  virtual void modalRelease(int /*pointerId*/, Vector2 /*p*/) {}
  virtual void drawModal(UiPainter&) {}

 protected:
  UiSystem& ui() const;
  // `text` in the player's language (Translations.h), as drawn.
  std::string_view translated(std::string_view text) const;
};

}  // namespace moto
