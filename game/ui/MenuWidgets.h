/*
 * Independent components that share no state with one another: each acts on the references its
 * reflect method binds by name, or on an argument from the caller. Two of them take pointer events
 * directly, while the others are driven by calls to their public methods or by update. Fields left
 * out of reflect, such as toggle and s, are run-time state that begins from a default or is set in
 * start.
 */
#pragma once
// The small button behaviours of the menus: show and hide, hold-to-hide,
// two-state switches, the stunt-yard scene, web links, a slider read-out and
// button sounds. None persists anything.
#include <vector>

#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioSource.h"
#include "engine/ui/Slider.h"
#include "engine/scene/Component.h"
#include "engine/scene/Event.h"
#include "engine/scene/Fields.h"
#include "engine/scene/Pointer.h"


namespace moto::game {

// Holds no target: the caller passes the object to show or hide, and null is ignored.
class AbrirFechar : public Component {
 public:
  void showIt(GameObject* obj);
  void hideIt(GameObject* obj);
};

// The object is hidden while the pointer is down and shown again on release, whatever its state
// was before the press.
class botaocontrole : public Component, public PointerHandler {
 public:
  Ref<GameObject> objectToToggle;
  void reflect(Fields& f) override { f("objectToToggle", objectToToggle); }
  void start() override;
  void onPointerDown(const PointerEvent&) override;
  void onPointerUp(const PointerEvent&) override;
};

class trocatoogl : public Component {
 public:
  Ref<GameObject> Object2Toggle;
  // Applied in start, so it overrides the active state the object had in the scene.
  bool StartActive = false;
  bool toggle = false;
  void reflect(Fields& f) override {
    f("Object2Toggle", Object2Toggle);
    f("StartActive", StartActive);
  }
  void start() override;
  void Toggle();
};

class Switch : public Component {
 public:
  Event SwitchOn;
  Event SwitchOff;
  // Bound by reflect, so a scene can begin in the on state; no event fires for that starting
  // value, and the first SwitchState then invokes SwitchOff.
  bool state = false;
  void reflect(Fields& f) override {
    f("SwitchOn", SwitchOn);
    f("SwitchOff", SwitchOff);
    f("state", state);
  }
  void SwitchState();
};

class SwitchObjects : public Component {
 public:
  std::vector<Ref<GameObject>> objects;
  // Not bound by reflect, so it is false when start applies it: the listed objects begin hidden
  // and the first Switch shows them all together.
  bool s = false;
  void reflect(Fields& f) override { f("objects", objects); }
  void start() override;
  void Switch();

 private:
  void apply();
};

class TrocarCena : public Component {
 public:
  void SwitchScene();
};

class OpenLink : public Component {
 public:
  void OpenURL(const std::string& link);
};

// Writes the slider's value every frame into the text on its own object, so it belongs on the
// label, not on the slider.
class testaocont : public Component {
 public:
  Ref<Slider> slider;
  void reflect(Fields& f) override { f("slider", slider); }
  void update() override;
};

class botaosom : public Component {
 public:
  Ref<AudioSource> buttonPressSound;
  Ref<AudioSource> buttonReleaseSound;
  // The source started last, kept so that the next sound can stop it; it may already have finished
  // by itself.
  Ref<AudioSource> currentlyPlayingSound;
  void reflect(Fields& f) override {
    f("buttonPressSound", buttonPressSound);
    f("buttonReleaseSound", buttonReleaseSound);
  }
  void PlayButtonPressSound() { play(buttonPressSound); }
  void PlayButtonReleaseSound() { play(buttonReleaseSound); }

 private:
  void play(const Ref<AudioSource>& s);
};

class desativasom : public Component, public PointerHandler {
 public:
  Ref<AudioSource> audioSource;
  std::shared_ptr<AudioClip> audioClip;
  // The pointer handlers only record the press; update compares it with the source's playing state
  // and starts or stops the sound.
  bool isPressed = false;
  void reflect(Fields& f) override {
    f("audioSource", audioSource);
    f("audioClip", audioClip);
  }
  void onPointerDown(const PointerEvent&) override { isPressed = true; }
  void onPointerUp(const PointerEvent&) override { isPressed = false; }
  void update() override;
};

}  // namespace moto::game
