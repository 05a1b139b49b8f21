#pragma once
// A coloured rectangle, or a picture tinted by its colour.
#include <memory>

#include "engine/ui/Widget.h"

namespace moto {

class Sprite;

class Image : public Widget {
 public:
  Color color = Color::white();
  std::shared_ptr<Sprite> sprite;  // content: "sprite": "name" (content/sprites/name.png)
  bool preserveAspect = false;
  float rounding = 0;  // canvas units, for plain rectangles

  void reflect(Fields& f) override;
  void draw(UiPainter& p, const ScreenRect& rect, float scale) override;

  void setColor(const Color& c) { color = c; }
  void setSprite(std::shared_ptr<Sprite> s) { sprite = std::move(s); }
};

}  // namespace moto
