#pragma once
// Picks a colour: a hue/saturation square (hue across, saturation from the top
// down to white), a value slider beside it (bright at the top, black at the
// bottom), a row of swatches of the colours picked last, and a hex field
// ("#rrggbb" or "#rrggbbaa", read by parseHexColor; text that is no colour is
// refused on screen and the colour stays). onColorChanged passes the new colour.
// The starting colour is what it shows each time it is shown again.
//
// Touch and mouse press or drag the square and the slider and tap swatches.
// The keyboard works once the picker was pressed (until a press lands
// elsewhere): Left/Right turn the hue, Up/Down the saturation, Shift+Up/Down
// the value, 1..9 take a swatch, Tab types into the hex field.
//
// The hex field is an InputField the content places in the bottom row
// (`hexRowHeight` canvas units high); the picker draws the current colour, or
// the refusal, in the rest of that row.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/scene/Event.h"
#include "engine/ui/DragHandler.h"
#include "engine/ui/Widget.h"

namespace moto {

class InputField;

class ColorPicker : public Widget, public PointerHandler, public DragHandler {
 public:
  Event onColorChanged{EventValueKind::Color};
  Ref<InputField> hexField;
  int maxRecent = 6;
  float hexRowHeight = 56;  // canvas units
  float gap = 12;           // canvas units between the rows

  void reflect(Fields& f) override;
  void start() override;
  void onEnable() override;
  void onDisable() override;
  void onDestroy() override;
  void update() override;
  void draw(UiPainter& p, const ScreenRect& rect, float scale) override;

  Color color() const { return color_; }
  // Raises onColorChanged when the colour changes.
  void setColor(const Color& c);
  void setColorWithoutNotify(const Color& c);
  // Until a starting colour is set, showing the picker keeps its colour.
  Color startingColor() const { return starting_.value_or(color_); }
  void setStartingColor(const Color& c) { starting_ = c; }
  float hue() const { return h_; }
  float saturation() const { return s_; }
  float value() const { return v_; }
  void setHSV(float h, float s, float v);

  // The colours picked last, newest first, at most maxRecent.
  const std::vector<Color>& recentColors() const { return recent_; }
  void setRecentColors(std::vector<Color> colors);
  // Puts a colour first among the recent ones (once: an equal one moves).
  void rememberColor(const Color& c);
  // Takes the recent colour at `i`; false when there is none.
  bool pickRecent(size_t i);

  // Reads "#rrggbb"/"#rrggbbaa" (the "#" may be left out); false, with the
  // refusal shown, when the text is no colour.
  bool applyHex(std::string_view text);
  bool hexRefused() const { return hexRefused_; }
  // The colour as the hex field shows it: "#rrggbb", or "#rrggbbaa" when not opaque.
  static std::string hexText(const Color& c);

  // Whether arrow keys and digits act on it now.
  bool keyboardSelected() const { return selected_; }

  // The parts of the picker inside its rectangle (pixels), at `scale` pixels
  // per canvas unit.
  ScreenRect squareRect(const ScreenRect& rect, float scale = 1) const;
  ScreenRect valueRect(const ScreenRect& rect, float scale = 1) const;
  ScreenRect swatchRect(const ScreenRect& rect, size_t i, float scale = 1) const;
  ScreenRect hexRowRect(const ScreenRect& rect, float scale = 1) const;

  void onPointerDown(const PointerEvent& e) override;
  void onPointerUp(const PointerEvent& e) override;
  void onDrag(const PointerEvent& e) override;

 private:
  enum class Part { None, Square, Value };
  void apply(Vector2 p);
  void fromColor(const Color& c);
  void changed(const Color& old);
  void showHex();
  ScreenRect swatchRow(const ScreenRect& rect, float scale) const;
  Color color_ = Color::white();
  std::optional<Color> starting_;
  float h_ = 0, s_ = 0, v_ = 1;
  Part dragging_ = Part::None;
  std::vector<Color> recent_;
  bool hexRefused_ = false;
  bool selected_ = false;
  int64_t pressedFrame_ = -1;
  bool keyEdited_ = false;
  int hexSub_ = 0;
  Ref<InputField> hexSubscribed_;
};

}  // namespace moto
