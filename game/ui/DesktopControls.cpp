#include "game/ui/DesktopControls.h"

#include "engine/input/Input.h"
#include "engine/scene/World.h"

namespace moto::game {

void DesktopControls::update() {
  Input& in = world().get<Input>();
  if (escapeQuits && (in.getKeyDown(Key::Escape) || in.gamepadButtonDown(GamepadButton::Back))) world().requestQuit();
  if (in.getKeyDown(Key::F1) || in.gamepadButtonDown(GamepadButton::Start)) ToggleHelp();
}

void DesktopControls::Quit() { world().requestQuit(); }

void DesktopControls::ToggleHelp() {
  if (helpPanel) helpPanel->setActive(!helpPanel->activeSelf());
}

}  // namespace moto::game
