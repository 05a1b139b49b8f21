/*
 * Polls keyboard and gamepad each frame for leaving the ride and for help, and passes the siren
 * and camera actions on to the bike that fisicaandamoto::Owner returns. The bike is looked up anew
 * on each call and never stored, so it may appear, change or vanish between frames. Those actions
 * do nothing while the bike or the wanted component is absent.
 */
#include "game/ui/DesktopControls.h"

#include "game/camera/mudancasfilmadora.h"
#include "game/motorcycle/fisicaandamoto.h"
#include "game/online/SireneController.h"

#include "engine/input/Input.h"
#include "engine/scene/World.h"
#include "engine/ui/Button.h"

namespace moto::game {

// Tests the same condition as LeaveRide, so the two must change together or the label would lie
// about what the button does.
void DesktopControls::start() {
  if (!exitButton) return;
  if (auto* b = exitButton->getComponent<Button>()) b->text = world().sceneExists(kMenuScene) ? "MENU" : "QUIT";
}

void DesktopControls::update() {
  Input& in = world().get<Input>();
  if (in.getKeyDown(Key::Escape) || in.gamepadButtonDown(GamepadButton::Back)) LeaveRide();
  if (in.getKeyDown(Key::F1) || in.gamepadButtonDown(GamepadButton::Start)) ToggleHelp();
  fisicaandamoto* bike = fisicaandamoto::Owner(world()).get();
  // Calls setActive only when the state differs, because update comes through here every frame; an
  // unset button is skipped.
  auto showIf = [](const Ref<GameObject>& button, bool on) {
    if (button && button->activeSelf() != on) button->setActive(on);
  };
  showIf(sirenButton, bike && bike->gameObject().getComponentInChildren<SireneController>(true));
  showIf(tornelButton, bike && bike->gameObject().getComponentInChildren<tornel>(true));
}

void DesktopControls::LeaveRide() {
  if (world().sceneExists(kMenuScene)) world().loadScene(kMenuScene);
  else world().requestQuit();
}

void DesktopControls::Quit() { world().requestQuit(); }

void DesktopControls::ToggleSiren() {
  if (fisicaandamoto* bike = fisicaandamoto::Owner(world()).get())
    if (auto* siren = bike->gameObject().getComponentInChildren<SireneController>(true)) siren->StartStopSirene();
}

void DesktopControls::ToggleTornel() {
  if (fisicaandamoto* bike = fisicaandamoto::Owner(world()).get())
    if (auto* siren = bike->gameObject().getComponentInChildren<tornel>(true)) siren->StartStopSirene();
}

void DesktopControls::SwitchCamera() {
  if (fisicaandamoto* bike = fisicaandamoto::Owner(world()).get())
    if (auto* sw = bike->gameObject().getComponentInChildren<mudancasfilmadora>(true)) sw->SwitchCamera();
}

void DesktopControls::ToggleHelp() {
  if (helpPanel) helpPanel->setActive(!helpPanel->activeSelf());
}

}  // namespace moto::game
