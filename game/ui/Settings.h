#pragma once
// The settings panel: volume (decibels on the mixer's "Volume"), quality,
// shadows, controller mode and moving the bike to a spawn point
// (voltargaragem); render distance, kept in "RenderDistance" (slider244); and
// the control-scheme choice kept in "idcontros" (amd), which switches the
// controls as its buttons say; and the Language, kept. Volume, quality and
// shadows hold for the running game only.
#include <memory>
#include <vector>

#include "engine/audio/AudioMixer.h"
#include "engine/render/Light.h"
#include "engine/ui/Button.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Toggle.h"
#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"


namespace moto::game {

class voltargaragem : public Component {
 public:
  std::shared_ptr<AudioMixer> mixer;
  Ref<Light> light;
  // Where the bike may be moved: the players' shared spawn points (objects
  // tagged "Spawner"), else the scene's list, else objects tagged "SpawnPoint".
  std::vector<Ref<GameObject>> spawnPoints;
  // Hidden where there is nowhere to move the bike to (the menu).
  Ref<GameObject> spawnRow;
  // The button that takes the bike to the workshop; hidden where the scene has none.
  Ref<GameObject> workshopRow;
  // Optional widgets that show the current state when the panel starts.
  Ref<Slider> volumeSlider;
  Ref<Toggle> shadowsToggle;
  Ref<Toggle> joystickToggle;
  // The buttons of the quality levels (high, medium, low) and of the control
  // schemes (stick, arrows): the current one is marked.
  std::vector<Ref<Button>> qualityButtons;
  std::vector<Ref<Button>> schemeButtons;
  // Names the language in use; each press takes the next one.
  Ref<Button> languageButton;
  // The panel starts open so that its parts start with the scene (the stored
  // render distance reaches the camera), and closes itself in its first frame.
  bool startHidden = true;

  void reflect(Fields& f) override;
  void start() override;
  void update() override;

  void SetVolume(float volume);
  void high();
  void Med();
  void low();
  void SetMode(bool isJoystick);
  void SetShadows(bool isOn);
  void Respawn(int at);
  // The bike stands just before the workshop's spot, its enter button shown.
  void GoToWorkshop();
  // The system's language, then each catalogue's in turn; kept.
  void NextLanguage();

 private:
  void stackRows();
  void markCurrent();
  bool hidOnce_ = false;
  Color plainColor_{0.10f, 0.11f, 0.14f, 0.62f};
};

class slider244 : public Component {
 public:
  Ref<Slider> renderDistanceSlider;
  float minRenderDistance = 100;
  float maxRenderDistance = 1000;

  void reflect(Fields& f) override;
  void start() override;
  float GetRenderDistance();
  void OnRenderDistanceChanged(float value) { SetRenderDistance(value); }
  void SetRenderDistance(float value);
};

class amd : public Component {
 public:
  int idcontros = 0;
  void reflect(Fields& f) override { f("idcontros", idcontros); }
  void start() override;
  void joyti();
  void setas();
};

}  // namespace moto::game
