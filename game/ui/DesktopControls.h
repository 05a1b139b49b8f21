#pragma once
// Keys a desktop player expects beside the ride's own: Escape quits, F1 shows
// or hides the help panel with the key and gamepad bindings.
#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"

namespace moto::game {

class DesktopControls : public Component {
 public:
  Ref<GameObject> helpPanel;
  void reflect(Fields& f) override { f("helpPanel", helpPanel); }
  void update() override;
  void ToggleHelp();
  void Quit();
  // The local player's bike's camera switch (the bike is spawned, so the
  // HUD's file can't name it).
  void SwitchCamera();
};

}  // namespace moto::game
