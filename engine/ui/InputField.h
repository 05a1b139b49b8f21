#pragma once
// A one-line text box. A click starts editing; typed text (the window's text
// events, or UiSystem::typeText) goes in at the end, Backspace removes the
// last character, Return or a press elsewhere ends editing. characterLimit
// (0 = none) counts characters, not bytes. contentType "standard",
// "integer", "decimal" or "alphanumeric" filters what may be typed.
// onValueChanged passes the text after each change, onEndEdit when editing ends.
#include <string>
#include <string_view>

#include "engine/scene/Event.h"
#include "engine/scene/Pointer.h"
#include "engine/ui/Selectable.h"

namespace moto {

class InputField : public Selectable, public TextInputTarget {
 public:
  Event onValueChanged{EventValueKind::Text};
  Event onEndEdit{EventValueKind::Text};
  int characterLimit = 0;
  std::string placeholder;
  std::string contentType = "standard";
  float textSize = 28;
  Color textColor = Color::white();
  Color placeholderColor{1, 1, 1, 0.45f};

  void reflect(Fields& f) override;
  void onDisable() override;
  void draw(UiPainter& p, const ScreenRect& rect, float scale) override;
  void onPointerClick(const PointerEvent& e) override;

  const std::string& text() const { return text_; }
  // Cut to the limit; raises onValueChanged when it changes.
  void setText(const std::string& t);
  void setTextWithoutNotify(const std::string& t);
  // A script typing a whole entry: the text changes and editing ends.
  void setInputText(const std::string& t) override;

  bool isFocused() const;
  void activate();    // starts editing
  void deactivate();  // ends editing (onEndEdit)

  // Editing, while focused.
  void typeText(std::string_view utf8);
  void backspace();

 private:
  friend class UiSystem;
  void focusLost();
  std::string filtered(std::string_view utf8, size_t room) const;
  std::string text_;
};

// Characters (code points) in a UTF-8 text.
size_t utf8Length(std::string_view s);

}  // namespace moto
