/*
 * Draws one styled text in its rectangle, translated at draw time if asked, with the alignment
 * name parsed on each draw.
 */
#include "engine/ui/Text.h"

#include "engine/scene/Fields.h"

namespace moto {

// Searches for parts of the name, so an axis with no match keeps its default of 0.5: "UpperCenter"
// gives x 0.5 and y 0.
TextAlign parseTextAlign(const std::string& name) {
  TextAlign a;
  auto has = [&](const char* s) { return name.find(s) != std::string::npos; };
  if (has("Upper") || has("Top")) a.y = 0.0f;
  else if (has("Lower") || has("Bottom")) a.y = 1.0f;
  if (has("Left")) a.x = 0.0f;
  else if (has("Right")) a.x = 1.0f;
  return a;
}

void Text::reflect(Fields& f) {
  Widget::reflect(f);
  f("text", text);
  f("fontSize", fontSize, field::range(1, 1000));
  f("color", color);
  f("alignment", alignment);
  f("bold", bold);
  f("wrap", wrap);
  f("translate", translate);
}

TextAlign Text::align() const { return parseTextAlign(alignment); }

void Text::draw(UiPainter& p, const ScreenRect& r, float scale) {
  if (text.empty() || color.a <= 0) return;
  TextStyle st;
  st.size = fontSize * scale;
  st.color = color;
  st.align = align();
  st.bold = bold;
  st.wrap = wrap;
  p.text(r, translate ? translated(text) : std::string_view(text), st);
}

}  // namespace moto
