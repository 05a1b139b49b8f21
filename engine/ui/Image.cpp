/*
 * Fills the widget's rectangle with its colour, or draws the sprite tinted by that colour once one
 * is set, if asked at the picture's own proportions.
 */
#include "engine/ui/Image.h"

#include "engine/scene/Fields.h"
#include "engine/ui/Sprite.h"
#include "engine/ui/UiPainter.h"

namespace moto {

void Image::reflect(Fields& f) {
  Widget::reflect(f);
  // The UI system registers the sprite loader; make sure it exists before the
  // file names a sprite.
  ui();
  f("color", color);
  f("sprite", sprite);
  f("preserveAspect", preserveAspect);
  f("rounding", rounding, field::range(0, 10000));
}

void Image::draw(UiPainter& p, const ScreenRect& r, float scale) {
  if (color.a <= 0) return;
  if (!sprite) {
    p.fillRect(r, color, rounding * scale);
    return;
  }
  ScreenRect at = r;
  // Zero sizes are kept out of the divisions below.
  if (preserveAspect && sprite->width() > 0 && sprite->height() > 0 && r.width > 0 && r.height > 0) {
    const float aspect = static_cast<float>(sprite->width()) / static_cast<float>(sprite->height());
    // A box wider than the picture keeps its height: a square sprite in 200 by 100 becomes 100
    // wide, moved 50 right to stay centred.
    if (r.width / r.height > aspect) {
      at.width = r.height * aspect;
      at.x = r.x + (r.width - at.width) * 0.5f;
    } else {
      at.height = r.width / aspect;
      at.y = r.y + (r.height - at.height) * 0.5f;
    }
  }
  p.image(at, *sprite, color);
}

}  // namespace moto
