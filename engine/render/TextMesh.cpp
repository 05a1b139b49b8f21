/*
 * Measures a text block and keeps the component on the Renderer's list while it is enabled. The
 * font's layout result is multiplied by characterSize, so doubling that doubles both width and
 * height.
 */
#include "engine/render/TextMesh.h"

#include "engine/render/Font.h"
#include "engine/render/Renderer.h"
#include "engine/scene/World.h"

namespace moto {

Vector2 TextMesh::size() {
  std::shared_ptr<Font> f = font ? font : world().get<Renderer>().defaultFont();
  if (!f) return {};
  Vector2 s;
  f->layout(text, 0, 0, 0, &s);
  return s * characterSize;
}

void TextMesh::reflect(Fields& f) {
  f("text", text);
  f("color", color, field::range(0, 8));
  f("characterSize", characterSize, field::range(0.0001, 1e3));
  f("anchor", anchor, field::range(0, 8));
  f("alignment", alignment, field::range(0, 2));
  f("faceCamera", faceCamera);
  f("font", font);
}

void TextMesh::onEnable() { world().get<Renderer>().add(this); }

void TextMesh::onDisable() {
  // There may be no Renderer at this point, and then there is no list to leave.
  if (auto* r = world().tryGet<Renderer>()) r->remove(this);
}

}  // namespace moto
