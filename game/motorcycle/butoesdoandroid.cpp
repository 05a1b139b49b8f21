/*
 * Merges touch, two keys and a gamepad control into one number, buttonPressed, which is either
 * direction or 0. Polling in update sets it while there is no touch; the pointer handlers set it
 * during one and use stop to hold polling off.
 */
#include "game/motorcycle/butoesdoandroid.h"

#include "engine/scene/World.h"

namespace moto::game {

namespace {
const struct {
  const char* name;
  GamepadButton button;
} kPadButtons[] = {
    {"South", GamepadButton::South},         {"East", GamepadButton::East},
    {"West", GamepadButton::West},           {"North", GamepadButton::North},
    {"LeftShoulder", GamepadButton::LeftShoulder}, {"RightShoulder", GamepadButton::RightShoulder},
    {"DpadUp", GamepadButton::DpadUp},       {"DpadDown", GamepadButton::DpadDown},
    {"DpadLeft", GamepadButton::DpadLeft},   {"DpadRight", GamepadButton::DpadRight},
    {"Start", GamepadButton::Start},         {"Back", GamepadButton::Back},
};

// The key goes through the field as its name: current key to text, text through the field, text
// back to a key. Empty text and "None" mean no key; other names that aren't known are reported as
// a failure.
void keyField(Fields& f, const char* name, Key& key) {
  std::string text = keyName(key);
  f(name, text);
  Key k = keyFromName(text);
  if (k == Key::None && text != "None" && !text.empty()) f.fail(name, "unknown key '" + text + "'");
  key = k;
}
}  // namespace

void butoesdoandroid::reflect(Fields& f) {
  f("direction", direction);
  keyField(f, "buttonPress", buttonPress);
  keyField(f, "altKey", altKey);
  f("gamepadButton", gamepadButton);
  // The triggers are analogue axes, so they are accepted by name here and are not in the button
  // table.
  if (gamepadButton.empty() || gamepadButton == "LeftTrigger" || gamepadButton == "RightTrigger") return;
  for (auto& b : kPadButtons)
    if (gamepadButton == b.name) return;
  f.fail("gamepadButton", "unknown gamepad control '" + gamepadButton + "'");
}

bool butoesdoandroid::heldByDevice() const {
  const Input& in = world().get<Input>();
  if (in.getKey(buttonPress) || in.getKey(altKey)) return true;
  if (gamepadButton.empty() || !in.gamepadConnected()) return false;
  // A trigger counts as held past half of its travel.
  if (gamepadButton == "LeftTrigger") return in.gamepadAxis(GamepadAxis::LeftTrigger) > 0.5f;
  if (gamepadButton == "RightTrigger") return in.gamepadAxis(GamepadAxis::RightTrigger) > 0.5f;
  for (auto& b : kPadButtons)
    if (gamepadButton == b.name) return in.gamepadButton(b.button);
  return false;
}

void butoesdoandroid::update() {
  // Without this, the next frame would replace the touch's value with 0 when no key is held.
  if (stop) return;
  buttonPressed = heldByDevice() ? direction : 0;
}

void butoesdoandroid::onPointerDown(const PointerEvent&) {
  stop = true;
  buttonPressed = direction;
}

void butoesdoandroid::onPointerUp(const PointerEvent&) {
  // Zero lasts until the next update, which polls again: a key still held then brings direction
  // back.
  buttonPressed = 0;
  stop = false;
}

}  // namespace moto::game
