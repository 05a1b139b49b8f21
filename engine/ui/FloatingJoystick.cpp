/*
 * Gives a steering direction from a press that sets the stick's centre wherever it lands, or from
 * other input while no pointer is held. onPointerDown takes one pointer, onDrag turns its distance
 * from the centre into a deflection and onPointerUp clears it. direction() picks the source and
 * passes it through shape(), so axis limits and dead zone hold for all of them.
 */
#include "engine/ui/FloatingJoystick.h"

#include "engine/input/Input.h"
#include "engine/scene/Fields.h"
#include "engine/scene/World.h"
#include "engine/ui/UiPainter.h"
#include "engine/ui/UiSystem.h"

namespace moto {

void FloatingJoystick::reflect(Fields& f) {
  Widget::reflect(f);
  f("handleRange", handleRange, field::range(0, 10));
  f("deadZone", deadZone, field::range(0, 1));
  f("backgroundSize", backgroundSize, field::range(1, 10000));
  f("axisOptions", axisOptions);
  if (axisOptions != "Both" && axisOptions != "Horizontal" && axisOptions != "Vertical")
    f.fail("axisOptions", "expected \"Both\", \"Horizontal\" or \"Vertical\"");
  f("horizontalAxis", horizontalAxis);
  f("verticalAxis", verticalAxis);
  f("backgroundColor", backgroundColor);
  f("handleColor", handleColor);
}

void FloatingJoystick::onDisable() {
  pointer_ = kNone;
  pointerDeflection_ = {};
}

// At least one pixel, as onDrag divides by it.
float FloatingJoystick::radiusPixels() const { return std::max(1.0f, backgroundSize * 0.5f * canvasScale()); }

Vector2 FloatingJoystick::shape(Vector2 v) const {
  // The unused axis goes first, so the dead zone and the limit of 1 judge only what is left: with
  // "Horizontal" and a dead zone of 0.2, (0.1, 0.9) gives zero.
  if (axisOptions == "Horizontal") v.y = 0;
  else if (axisOptions == "Vertical") v.x = 0;
  const float m = v.magnitude();
  if (m <= deadZone || m == 0) return {};
  if (m > 1) v = v / m;
  return v;
}

Vector2 FloatingJoystick::direction() const {
  // A held pointer wins even at rest, so a thumb on the centre means stop whatever the keys say.
  if (isHeld()) return shape(pointerDeflection_);
  World& w = world();
  const Input& in = w.get<Input>();
  if (const auto& o = in.stickOverride(); o && (o->x != 0 || o->y != 0)) return shape(*o);
  // Keys typed into a text box are not steering.
  const auto* ui = w.tryGet<UiSystem>();
  if (ui && ui->focusedField())
    return shape({in.gamepadAxis(GamepadAxis::LeftX), -in.gamepadAxis(GamepadAxis::LeftY)});
  return shape({in.getAxisRaw(horizontalAxis), in.getAxisRaw(verticalAxis)});
}

void FloatingJoystick::onPointerDown(const PointerEvent& e) {
  // One pointer at a time, and only a press inside the area (scripts steer
  // through the stick override instead).
  if (isHeld() || !screenRect().contains(e.position)) return;
  pointer_ = e.pointerId;
  center_ = e.position;
  pointerDeflection_ = {};
}

void FloatingJoystick::onDrag(const PointerEvent& e) {
  if (e.pointerId != pointer_) return;
  const Vector2 d = (e.position - center_) / radiusPixels();
  pointerDeflection_ = {d.x, -d.y};  // screen y grows downwards
}

void FloatingJoystick::onPointerUp(const PointerEvent& e) {
  if (e.pointerId != pointer_) return;
  pointer_ = kNone;
  pointerDeflection_ = {};
}

void FloatingJoystick::draw(UiPainter& p, const ScreenRect& r, float scale) {
  const Vector2 dir = direction();
  if (!isHeld() && dir.x == 0 && dir.y == 0) return;
  // center_ outlives the release, so keys or a gamepad show the stick where it was last pressed,
  // or mid-area before that.
  const Vector2 c = isHeld() || center_ != Vector2{} ? center_ : r.center();
  const float radius = backgroundSize * 0.5f * scale;
  p.fillCircle(c, radius, backgroundColor);
  p.strokeCircle(c, radius, {1, 1, 1, backgroundColor.a + 0.12f}, std::max(1.0f, 2 * scale));
  // Directions point up for positive y and the screen points down, hence the minus.
  const Vector2 knob{c.x + dir.x * radius * handleRange, c.y - dir.y * radius * handleRange};
  p.fillCircle(knob, radius * 0.42f, handleColor);
}

}  // namespace moto
