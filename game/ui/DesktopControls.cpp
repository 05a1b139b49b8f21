#include "game/ui/DesktopControls.h"

#include "game/camera/CameraHud.h"
#include "game/motorcycle/fisicaandamoto.h"

#include "engine/input/Input.h"
#include "engine/scene/World.h"

namespace moto::game {

void DesktopControls::update() {
  Input& in = world().get<Input>();
  if (in.getKeyDown(Key::Escape) || in.gamepadButtonDown(GamepadButton::Back)) world().requestQuit();
  if (in.getKeyDown(Key::F1) || in.gamepadButtonDown(GamepadButton::Start)) ToggleHelp();
}

void DesktopControls::Quit() { world().requestQuit(); }

void DesktopControls::SwitchCamera() {
  if (fisicaandamoto* bike = fisicaandamoto::Owner(world()).get())
    if (auto* sw = bike->gameObject().getComponentInChildren<mudancasfilmadora>(true)) sw->SwitchCamera();
}

void DesktopControls::ToggleHelp() {
  if (helpPanel) helpPanel->setActive(!helpPanel->activeSelf());
}

}  // namespace moto::game
