#pragma once
// A choice among texts: a click opens the list of options over everything
// else; a click on an option selects it and closes the list, a press anywhere
// else just closes it. onValueChanged passes the chosen index (an int).
#include <string>
#include <vector>

#include "engine/scene/Event.h"
#include "engine/ui/Selectable.h"

namespace moto {

class Dropdown : public Selectable {
 public:
  Event onValueChanged{EventValueKind::Int};
  std::vector<std::string> options;
  float textSize = 26;
  Color textColor = Color::white();
  Color listColor{0.08f, 0.09f, 0.12f, 0.94f};
  Color highlightColor{0.35f, 0.75f, 1.0f, 0.45f};

  void reflect(Fields& f) override;
  void awake() override;
  void onDisable() override;
  void draw(UiPainter& p, const ScreenRect& rect, float scale) override;
  void onPointerClick(const PointerEvent& e) override;

  int value() const { return value_; }
  // Clamped to the options; raises onValueChanged when it changes.
  void setValue(int v);
  void setValueWithoutNotify(int v);
  // The selected option's text, or empty.
  std::string captionText() const;
  // Removes every option; the selection goes back to the first (no event).
  void clearOptions();
  void addOptions(const std::vector<std::string>& more);
  void setOptions(const std::vector<std::string>& all) { clearOptions(); addOptions(all); }

  bool isOpen() const { return open_; }
  void show();
  void hide();

  // The open list.
  ScreenRect itemRect(int index) const;
  void modalPress(int pointerId, Vector2 p) override;
  void modalRelease(int pointerId, Vector2 p) override;
  void drawModal(UiPainter& p) override;

 private:
  int itemAt(Vector2 p) const;
  int value_ = 0;
  bool open_ = false;
  int pressedItem_ = -1;
  int pressPointer_ = 0;
};

}  // namespace moto
