#pragma once
// Keys a desktop player expects beside the ride's own: Escape (or the gamepad's
// Back) leaves the ride, F1 shows or hides the help panel with the key and
// gamepad bindings. The HUD's exit button leaves the ride the same way: to the
// menu when the game has one, otherwise the program quits, and the button's
// label says which.
#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"

namespace moto::game {

class DesktopControls : public Component {
 public:
  Ref<GameObject> helpPanel;
  // The HUD button that leaves the ride; start labels it "MENU" or "QUIT".
  Ref<GameObject> exitButton;
  // The siren buttons: each shown only while the local player's bike carries
  // that siren, so no button on screen does nothing.
  Ref<GameObject> sirenButton;
  Ref<GameObject> tornelButton;
  void reflect(Fields& f) override {
    f("helpPanel", helpPanel);
    f("exitButton", exitButton);
    f("sirenButton", sirenButton);
    f("tornelButton", tornelButton);
  }
  void start() override;
  void update() override;
  void ToggleHelp();
  // To the menu scene when there is one, else quits.
  void LeaveRide();
  void Quit();
  // The local player's bike's camera switch (the bike is spawned, so the
  // HUD's file can't name it).
  void SwitchCamera();
  // The local player's bike's siren (its SireneController), and its second
  // siren (its tornel), when it has them.
  void ToggleSiren();
  void ToggleTornel();

  static constexpr const char* kMenuScene = "Menu";
};

}  // namespace moto::game
