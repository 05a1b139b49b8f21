#pragma once
// A rectangle on the screen in pixels, origin top left, y down (the same space
// as mouse and touch positions).
#include <algorithm>

#include "engine/core/Math.h"

namespace moto {

struct ScreenRect {
  float x = 0, y = 0, width = 0, height = 0;

  Vector2 min() const { return {x, y}; }
  Vector2 max() const { return {x + width, y + height}; }
  Vector2 center() const { return {x + width * 0.5f, y + height * 0.5f}; }
  Vector2 size() const { return {width, height}; }
  bool empty() const { return width <= 0 || height <= 0; }
  // Half-open on the far edges, so neighbouring rectangles never both hold a point.
  bool contains(Vector2 p) const { return p.x >= x && p.y >= y && p.x < x + width && p.y < y + height; }
  ScreenRect intersect(const ScreenRect& o) const {
    float x0 = std::max(x, o.x), y0 = std::max(y, o.y);
    float x1 = std::min(x + width, o.x + o.width), y1 = std::min(y + height, o.y + o.height);
    return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
  }
  ScreenRect inset(float d) const { return {x + d, y + d, std::max(0.0f, width - 2 * d), std::max(0.0f, height - 2 * d)}; }
  bool operator==(const ScreenRect&) const = default;
};

}  // namespace moto
