/*
 * Edits one line of UTF-8 text at its end, keeping characters whole when it cuts, counts or
 * deletes. Typed text passes through filtered(), which applies the content type and the remaining
 * room, while text set by code is cut to the limit but not filtered. Which field is being edited
 * is known to the UiSystem alone, so activate() and deactivate() ask it to move the focus, and
 * focusLost() reports the end of editing.
 */
#include "engine/ui/InputField.h"

#include <cmath>

#include "engine/scene/Fields.h"
#include "engine/scene/World.h"
#include "engine/ui/UiPainter.h"
#include "engine/ui/UiSystem.h"

namespace moto {

namespace {

// In UTF-8 the bytes after the first of a character have the form 10xxxxxx, so the other bytes
// mark where characters start.
bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The first `n` characters of `s`.
std::string firstChars(std::string_view s, size_t n) {
  size_t i = 0, count = 0;
  while (i < s.size()) {
    if (!isContinuation(static_cast<unsigned char>(s[i]))) {
      // Stopping at the start of character n + 1, rather than right after counting n, keeps the
      // trailing bytes of the last one: "éa" cut to one character gives the two bytes of "é".
      if (count == n) break;
      ++count;
    }
    ++i;
  }
  return std::string(s.substr(0, i));
}

}  // namespace

size_t utf8Length(std::string_view s) {
  size_t n = 0;
  for (char c : s)
    if (!isContinuation(static_cast<unsigned char>(c))) ++n;
  return n;
}

void InputField::reflect(Fields& f) {
  Selectable::reflect(f);
  f("text", text_);
  f("characterLimit", characterLimit, field::range(0, 100000));
  f("placeholder", placeholder);
  f("contentType", contentType);
  // filtered() lets an unknown type through like "standard", so a misspelt one is reported here.
  if (contentType != "standard" && contentType != "integer" && contentType != "decimal" && contentType != "alphanumeric")
    f.fail("contentType", "expected \"standard\", \"integer\", \"decimal\" or \"alphanumeric\"");
  f("textSize", textSize, field::range(1, 1000));
  f("textColor", textColor);
  f("placeholderColor", placeholderColor);
  f("onValueChanged", onValueChanged);
  f("onEndEdit", onEndEdit);
  // Runs after both fields are read, since the cut needs the final limit.
  if (characterLimit > 0) text_ = firstChars(text_, static_cast<size_t>(characterLimit));
}

void InputField::onDisable() {
  Selectable::onDisable();
  deactivate();
}

bool InputField::isFocused() const {
  auto* u = world().tryGet<UiSystem>();
  return u && u->focusedField() == this;
}

void InputField::activate() {
  if (interactable && isActiveAndEnabled() && !isFocused()) ui().focus(this);
}

void InputField::deactivate() {
  if (isFocused()) ui().focus(nullptr);
}

void InputField::focusLost() { onEndEdit.invoke(world(), text_); }

void InputField::onPointerClick(const PointerEvent&) { activate(); }

void InputField::setTextWithoutNotify(const std::string& t) {
  text_ = characterLimit > 0 ? firstChars(t, static_cast<size_t>(characterLimit)) : t;
}

void InputField::setText(const std::string& t) {
  const std::string old = text_;
  setTextWithoutNotify(t);
  if (text_ != old) onValueChanged.invoke(world(), text_);
}

void InputField::setInputText(const std::string& t) {
  setText(t);
  // Raised even when the text stayed the same, unlike onValueChanged.
  onEndEdit.invoke(world(), text_);
}

// Returns the part of the input that may be appended, at most `room` characters. In an empty
// decimal field "1.2.3" gives "1.23": the second dot is dropped and the rest goes on.
std::string InputField::filtered(std::string_view in, size_t room) const {
  std::string out;
  size_t added = 0;
  bool hasDot = text_.find('.') != std::string::npos;
  for (size_t i = 0; i < in.size();) {
    // One whole character at a time.
    size_t len = 1;
    while (i + len < in.size() && isContinuation(static_cast<unsigned char>(in[i + len]))) ++len;
    std::string_view ch = in.substr(i, len);
    i += len;
    const unsigned char c = static_cast<unsigned char>(ch[0]);
    // Control characters such as tabs and line breaks are dropped for every content type, which
    // keeps the text on one line.
    if (c < 0x20 || c == 0x7F) continue;
    // Looks at what was accepted, not at the input position: "a-5" typed into an empty integer
    // field gives "-5".
    const bool atStart = text_.empty() && out.empty();
    bool ok = true;
    if (contentType == "integer") {
      ok = (c >= '0' && c <= '9') || (c == '-' && atStart);
    } else if (contentType == "decimal") {
      ok = (c >= '0' && c <= '9') || (c == '-' && atStart) || (c == '.' && !hasDot);
      if (c == '.') hasDot = true;
    } else if (contentType == "alphanumeric") {
      ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }
    if (!ok) continue;
    // Checked after the filter, so rejected characters use up no room.
    if (added == room) break;
    out += ch;
    ++added;
  }
  return out;
}

void InputField::typeText(std::string_view utf8) {
  if (!interactable) return;
  size_t room = characterLimit > 0 ? static_cast<size_t>(characterLimit) : SIZE_MAX;
  const size_t have = utf8Length(text_);
  // The text can be longer than a limit lowered later; the comparison gives 0 then, where an
  // unsigned subtraction would wrap to a huge room.
  room = room > have ? room - have : 0;
  const std::string add = filtered(utf8, room);
  if (add.empty()) return;
  text_ += add;
  onValueChanged.invoke(world(), text_);
}

void InputField::backspace() {
  if (!interactable || text_.empty()) return;
  // Walks back from the last byte to the start of its character, so "é" goes as a whole.
  size_t i = text_.size() - 1;
  while (i > 0 && isContinuation(static_cast<unsigned char>(text_[i]))) --i;
  text_.erase(i);
  onValueChanged.invoke(world(), text_);
}

void InputField::draw(UiPainter& p, const ScreenRect& r, float scale) {
  const bool focused = isFocused();
  p.fillRect(r, stateColor(), rounding * scale);
  p.strokeRect(r, focused ? Color{0.35f, 0.75f, 1.0f, 0.9f} : Color{1, 1, 1, 0.18f}, rounding * scale,
               std::max(1.0f, (focused ? 2.0f : 1.0f) * scale));
  const float pad = 14 * scale;
  const ScreenRect inner{r.x + pad, r.y, std::max(0.0f, r.width - 2 * pad), r.height};
  TextStyle st;
  st.size = textSize * scale;
  st.align = {0.0f, 0.5f};
  st.wrap = false;
  // An empty field being edited skips the placeholder and goes on to draw the caret.
  if (text_.empty() && !focused) {
    st.color = placeholderColor;
    p.text(inner, translated(placeholder), st);
    return;
  }
  st.color = interactable ? textColor : Color{textColor.r, textColor.g, textColor.b, textColor.a * 0.5f};
  const Vector2 size = p.measureText(text_, st.size);
  // A long text shows its end, where the typing happens.
  const float shift = std::max(0.0f, size.x - inner.width + 4 * scale);
  p.pushClip(inner);
  p.text({inner.x - shift, inner.y, inner.width + shift, inner.height}, text_, st);
  // The caret shows for the first 0.55 of each second, on unscaled time so that it doesn't follow
  // the game's time scale.
  if (focused && std::fmod(world().time().unscaledTime(), 1.0) < 0.55) {
    // With text 300 wide, an inner width of 200 and scale 1, the shift is 104 and the caret lands
    // at 198, just inside the clip.
    const float cx = inner.x - shift + size.x + 2 * scale;
    p.line({cx, r.y + r.height * 0.22f}, {cx, r.y + r.height * 0.78f}, st.color, std::max(1.0f, 2 * scale));
  }
  p.popClip();
}

}  // namespace moto
