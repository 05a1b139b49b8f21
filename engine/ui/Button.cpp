/*
 * Turns pointer calls into the onClick, onDown and onUp events and paints the button, leaving the
 * press bookkeeping and state colours to Selectable.
 */
#include "engine/ui/Button.h"

#include "engine/scene/Fields.h"
#include "engine/scene/World.h"
#include "engine/ui/UiPainter.h"

namespace moto {

void Button::reflect(Fields& f) {
  Selectable::reflect(f);
  f("onClick", onClick);
  f("onDown", onDown);
  f("onUp", onUp);
  f("text", text);
  f("textSize", textSize, field::range(1, 1000));
  f("textColor", textColor);
  f("showBackground", showBackground);
}

void Button::onPointerDown(const PointerEvent& e) {
  // A repeated down from a pointer already held is dropped, so one press does not raise onDown
  // twice.
  if (!interactable || holds(e.pointerId)) return;
  Selectable::onPointerDown(e);
  onDown.invoke(world());
}

// interactable is not checked here, so being disabled in mid-press does not by itself keep a held
// pointer from raising onUp.
void Button::onPointerUp(const PointerEvent& e) {
  // Only a pointer that pressed it releases it, so downs and ups pair up.
  if (!holds(e.pointerId)) return;
  Selectable::onPointerUp(e);
  onUp.invoke(world());
}

void Button::onPointerClick(const PointerEvent&) {
  if (interactable) onClick.invoke(world());
}

void Button::draw(UiPainter& p, const ScreenRect& r, float scale) {
  if (showBackground) {
    p.fillRect(r, stateColor(), rounding * scale);
    p.strokeRect(r, {1, 1, 1, interactable ? 0.16f : 0.06f}, rounding * scale, std::max(1.0f, scale));
  }
  if (!text.empty()) {
    TextStyle st;
    st.size = textSize * scale;
    st.color = interactable ? textColor : Color{textColor.r, textColor.g, textColor.b, textColor.a * 0.5f};
    p.text(r.inset(4 * scale), translated(text), st);
  }
}

}  // namespace moto
