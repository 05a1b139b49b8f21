#pragma once
// Keys a desktop player expects beside the ride's own: Escape quits (unless
// the scene leads Escape elsewhere), F1 shows or hides the help panel with the
// key and gamepad bindings.
#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"

namespace moto::game {

class DesktopControls : public Component {
 public:
  Ref<GameObject> helpPanel;
  bool escapeQuits = true;
  void reflect(Fields& f) override {
    f("helpPanel", helpPanel);
    f("escapeQuits", escapeQuits);
  }
  void update() override;
  void ToggleHelp();
  void Quit();
};

}  // namespace moto::game
