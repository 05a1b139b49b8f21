#pragma once
// The ride's pause: a button opens the settings panel with time stopped,
// closing it resumes, and the menu button leaves the ride for the menu (Escape
// does the same through DesktopControls). Also switches the local bike's camera from the HUD, since
// a spawned bike is not known to the scene file.
#include <string>

#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"

namespace moto::game {

class RidePause : public Component {
 public:
  Ref<GameObject> pausePanel;
  std::string menuScene = "Menu";

  void reflect(Fields& f) override {
    f("pausePanel", pausePanel);
    f("menuScene", menuScene);
  }
  void update() override;
  void onDestroy() override;

  void Pause();
  void Resume();
  void TogglePause();
  void BackToMenu();
  void SwitchCamera();
  bool paused() const { return pausePanel && pausePanel->activeSelf(); }

 private:
  bool pausedByMe_ = false;
};

}  // namespace moto::game
