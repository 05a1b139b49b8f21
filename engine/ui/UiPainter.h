#pragma once
// What widgets draw with. The UI system paints through Dear ImGui when a window
// exists; tests and tools may paint into their own implementation.
#include <string_view>

#include "engine/core/Math.h"
#include "engine/ui/ScreenRect.h"

namespace moto {

class Sprite;

// Where text sits in its rectangle: horizontal 0 left, 0.5 centre, 1 right;
// vertical 0 top, 0.5 middle, 1 bottom.
struct TextAlign {
  float x = 0.5f, y = 0.5f;
};

struct TextStyle {
  float size = 24;  // pixels
  Color color = Color::white();
  TextAlign align;
  bool bold = false;
  bool wrap = true;
};

class UiPainter {
 public:
  virtual ~UiPainter() = default;
  virtual void fillRect(const ScreenRect& r, Color c, float rounding = 0) = 0;
  virtual void strokeRect(const ScreenRect& r, Color c, float rounding = 0, float thickness = 1) = 0;
  // Corner colours: top left, top right, bottom right, bottom left.
  virtual void fillGradient(const ScreenRect& r, Color tl, Color tr, Color br, Color bl) = 0;
  virtual void fillCircle(Vector2 center, float radius, Color c) = 0;
  virtual void strokeCircle(Vector2 center, float radius, Color c, float thickness = 1) = 0;
  virtual void fillTriangle(Vector2 a, Vector2 b, Vector2 c, Color col) = 0;
  virtual void line(Vector2 a, Vector2 b, Color c, float thickness = 1) = 0;
  virtual void text(const ScreenRect& r, std::string_view s, const TextStyle& style) = 0;
  // Width and height of one line of text at a size, in pixels.
  virtual Vector2 measureText(std::string_view s, float size, bool bold = false) = 0;
  virtual void image(const ScreenRect& r, const Sprite& sprite, Color tint) = 0;
  // Drawing outside the innermost clip rectangle is cut away.
  virtual void pushClip(const ScreenRect& r) = 0;
  virtual void popClip() = 0;
};

}  // namespace moto
