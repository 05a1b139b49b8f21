/*
 * Keeps an on/off state that clicks flip, and draws it as a box with an optional label; clicks and
 * code both change it through setIsOn(), which raises the event.
 */
#include "engine/ui/Toggle.h"

#include "engine/scene/Fields.h"
#include "engine/scene/World.h"
#include "engine/ui/UiPainter.h"

namespace moto {

void Toggle::reflect(Fields& f) {
  Selectable::reflect(f);
  f("isOn", isOn_);
  f("onValueChanged", onValueChanged);
  f("text", text);
  f("textSize", textSize, field::range(1, 1000));
  f("textColor", textColor);
  f("checkColor", checkColor);
}

void Toggle::setIsOn(bool on) {
  if (on == isOn_) return;
  // Stored before the event, so a handler that reads isOn() sees the new state, and one that sets
  // the same state again stops at the check above.
  isOn_ = on;
  onValueChanged.invoke(world(), isOn_);
}

void Toggle::onPointerClick(const PointerEvent&) {
  if (interactable) setIsOn(!isOn_);
}

void Toggle::draw(UiPainter& p, const ScreenRect& r, float scale) {
  // A box at the left, as tall as the toggle (at most 48 units), then the label.
  const float side = std::min(r.height, 48 * scale);
  // Centred vertically: at scale 1 a toggle 60 high gets a 48 box, 6 below its top.
  const ScreenRect box{r.x, r.y + (r.height - side) * 0.5f, side, side};
  const float round = std::min(rounding * scale, side * 0.3f);
  p.fillRect(box, stateColor(), round);
  p.strokeRect(box, {1, 1, 1, 0.35f}, round, std::max(1.0f, 1.5f * scale));
  if (isOn_) {
    const ScreenRect in = box.inset(side * 0.2f);
    Color c = interactable ? checkColor : Color{checkColor.r, checkColor.g, checkColor.b, checkColor.a * 0.4f};
    p.fillRect(in, c, round * 0.6f);
  }
  if (!text.empty()) {
    TextStyle st;
    st.size = textSize * scale;
    st.color = textColor;
    st.align = {0.0f, 0.5f};
    st.wrap = false;
    p.text({box.x + side + 12 * scale, r.y, std::max(0.0f, r.width - side - 12 * scale), r.height}, translated(text), st);
  }
}

}  // namespace moto
