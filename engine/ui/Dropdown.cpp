/*
 * Lets the player choose one text from a list and keeps the choice as an index that
 * setValueWithoutNotify() clamps to the options. A click leads to show(), which registers the
 * dropdown as the UiSystem's modal widget. From then on modalPress() notes the option under the
 * pointer and modalRelease() confirms it, closes the list and raises the event through setValue().
 * Hit testing and drawModal() both take their rows from itemRect(), so what is drawn is also what
 * reacts.
 */
#include "engine/ui/Dropdown.h"

#include "engine/input/Screen.h"
#include "engine/scene/Fields.h"
#include "engine/scene/World.h"
#include "engine/ui/UiPainter.h"
#include "engine/ui/UiSystem.h"

namespace moto {

void Dropdown::reflect(Fields& f) {
  Selectable::reflect(f);
  f("options", options);
  f("value", value_, field::range(0, 100000));
  f("onValueChanged", onValueChanged);
  f("textSize", textSize, field::range(1, 1000));
  f("textColor", textColor);
  f("listColor", listColor);
  f("highlightColor", highlightColor);
}

void Dropdown::awake() {
  Selectable::awake();
  // The index read by reflect() may lie past the list: 7 with three options becomes 2 here,
  // without raising onValueChanged.
  setValueWithoutNotify(value_);
}

void Dropdown::onDisable() {
  Selectable::onDisable();
  // A disabled dropdown must not stay the modal widget, so its list closes with it.
  hide();
}

void Dropdown::setValueWithoutNotify(int v) {
  // The empty case comes first because the upper bound would be -1 there, below the lower bound.
  value_ = options.empty() ? 0 : clamp(v, 0, static_cast<int>(options.size()) - 1);
}

void Dropdown::setValue(int v) {
  const int old = value_;
  setValueWithoutNotify(v);
  // The comparison uses the clamped index: with three options and the last selected, setValue(9)
  // raises nothing.
  if (value_ != old) onValueChanged.invoke(world(), value_);
}

std::string Dropdown::captionText() const {
  // options is public and can shrink without value_ following, so the index is checked again
  // before use.
  return value_ >= 0 && value_ < static_cast<int>(options.size()) ? options[static_cast<size_t>(value_)] : std::string();
}

void Dropdown::clearOptions() {
  options.clear();
  value_ = 0;
}

void Dropdown::addOptions(const std::vector<std::string>& more) { options.insert(options.end(), more.begin(), more.end()); }

void Dropdown::show() {
  if (!isActiveAndEnabled()) return;
  open_ = true;
  pressedItem_ = -1;
  ui().setModal(this);
}

void Dropdown::hide() {
  if (!open_) return;
  open_ = false;
  pressedItem_ = -1;
  // The modal slot is released only while this dropdown holds it, so another widget that has taken
  // it since keeps it.
  if (auto* u = world().tryGet<UiSystem>(); u && u->modal() == this) u->setModal(nullptr);
}

void Dropdown::onPointerClick(const PointerEvent&) {
  if (interactable) show();
}

ScreenRect Dropdown::itemRect(int index) const {
  const ScreenRect r = screenRect();
  const Screen& screen = world().get<Screen>();
  // At least one row is assumed, which keeps the division below defined for an empty list.
  const float n = static_cast<float>(std::max<size_t>(1, options.size()));
  const float below = static_cast<float>(screen.height) - (r.y + r.height);
  const float above = r.y;
  // Below the box when the list fits there (or has more room there), else above;
  // shrunk to fit when it is too long for either.
  const bool down = n * r.height <= below || below >= above;
  const float room = down ? below : above;
  // On a screen 1000 high, a box at y 700 with height 50 and 20 options needs 1000 pixels but has
  // 250 below and 700 above. The list opens upward with rows of min(50, 700 / 20) = 35, starting
  // at y 0. The floor of one pixel keeps rows hittable when there is no room.
  const float h = std::max(1.0f, std::min(r.height, room / n));
  const float top = down ? r.y + r.height : r.y - h * n;
  return {r.x, top + h * static_cast<float>(index), r.width, h};
}

int Dropdown::itemAt(Vector2 p) const {
  for (int i = 0; i < static_cast<int>(options.size()); ++i)
    if (itemRect(i).contains(p)) return i;
  return -1;
}

void Dropdown::modalPress(int pointerId, Vector2 p) {
  pressedItem_ = itemAt(p);
  pressPointer_ = pointerId;
  // A press outside the list closes it and does nothing else.
  if (pressedItem_ < 0) hide();
}

void Dropdown::modalRelease(int pointerId, Vector2 p) {
  if (pointerId != pressPointer_ || pressedItem_ < 0) return;
  const int item = pressedItem_;
  // Cleared before the test below, so sliding off the pressed option cancels the choice but leaves
  // the list open.
  pressedItem_ = -1;
  if (itemAt(p) != item) return;
  // Closing comes before the event, so a handler of onValueChanged finds the list closed and may
  // open it again.
  hide();
  setValue(item);
}

void Dropdown::draw(UiPainter& p, const ScreenRect& r, float scale) {
  p.fillRect(r, stateColor(), rounding * scale);
  p.strokeRect(r, {1, 1, 1, 0.16f}, rounding * scale, std::max(1.0f, scale));
  TextStyle st;
  st.size = textSize * scale;
  st.color = interactable ? textColor : Color{textColor.r, textColor.g, textColor.b, textColor.a * 0.5f};
  st.align = {0.0f, 0.5f};
  st.wrap = false;
  const float arrow = std::min(r.height * 0.5f, 28 * scale);
  p.text({r.x + 14 * scale, r.y, std::max(0.0f, r.width - 28 * scale - arrow), r.height}, translated(captionText()), st);
  // A small arrow at the right, pointing down (up while open).
  const Vector2 c{r.x + r.width - 14 * scale - arrow * 0.5f, r.y + r.height * 0.5f};
  const float a = arrow * 0.35f;
  if (open_) p.fillTriangle({c.x - a, c.y + a * 0.5f}, {c.x + a, c.y + a * 0.5f}, {c.x, c.y - a * 0.5f}, st.color);
  else p.fillTriangle({c.x - a, c.y - a * 0.5f}, {c.x + a, c.y - a * 0.5f}, {c.x, c.y + a * 0.5f}, st.color);
}

void Dropdown::drawModal(UiPainter& p) {
  if (!open_ || options.empty()) return;
  const float scale = canvasScale();
  const ScreenRect first = itemRect(0);
  const ScreenRect last = itemRect(static_cast<int>(options.size()) - 1);
  const ScreenRect all{first.x, first.y, first.width, last.y + last.height - first.y};
  p.fillRect(all, listColor, rounding * scale);
  p.strokeRect(all, {1, 1, 1, 0.2f}, rounding * scale, std::max(1.0f, scale));
  TextStyle st;
  // The text shrinks with squeezed rows: 35 pixel rows allow at most 28.
  st.size = std::min(textSize * scale, first.height * 0.8f);
  st.color = textColor;
  st.align = {0.0f, 0.5f};
  st.wrap = false;
  for (int i = 0; i < static_cast<int>(options.size()); ++i) {
    const ScreenRect r = itemRect(i);
    // When the selected option is also the pressed one, the press highlight wins.
    if (i == value_ || i == pressedItem_)
      p.fillRect(r.inset(3 * scale), i == pressedItem_ ? highlightColor : Color{1, 1, 1, 0.1f}, rounding * scale * 0.6f);
    p.text({r.x + 14 * scale, r.y, std::max(0.0f, r.width - 28 * scale), r.height}, translated(options[static_cast<size_t>(i)]), st);
  }
}

}  // namespace moto
