/*
 * Carries out the menu widgets' actions, mostly by setting objects active or starting and stopping
 * audio sources. Unset references are skipped, so a partly wired widget does less instead of
 * failing. The slider read-out and the hold-to-play sound work by polling in update; the others
 * act when called or on a pointer event.
 */
#include "game/ui/MenuWidgets.h"

#include <sstream>

#include "engine/audio/AudioSource.h"
#include "engine/platform/AppServices.h"
#include "engine/scene/World.h"
#include "engine/ui/Slider.h"
#include "game/ui/TextDisplay.h"

namespace moto::game {

void AbrirFechar::showIt(GameObject* obj) {
  if (obj) obj->setActive(true);
}
void AbrirFechar::hideIt(GameObject* obj) {
  if (obj) obj->setActive(false);
}

void botaocontrole::start() {
  if (!objectToToggle) world().log().error("O objectToToggle não foi atribuído ao ButtonController.");
}
void botaocontrole::onPointerDown(const PointerEvent&) {
  if (objectToToggle) objectToToggle->setActive(false);
}
void botaocontrole::onPointerUp(const PointerEvent&) {
  if (objectToToggle) objectToToggle->setActive(true);
}

void trocatoogl::start() {
  toggle = StartActive;
  if (Object2Toggle) Object2Toggle->setActive(toggle);
}
// Follows its own flag and not the object's real state, so a change made elsewhere can make one
// call appear to do nothing.
void trocatoogl::Toggle() {
  toggle = !toggle;
  if (Object2Toggle) Object2Toggle->setActive(toggle);
}

void Switch::SwitchState() {
  if (state) SwitchOff.invoke(world());
  else SwitchOn.invoke(world());
  // The state flips after the event, so listeners that read it during the call still see the old
  // value.
  state = !state;
}

void SwitchObjects::start() { apply(); }
void SwitchObjects::Switch() {
  s = !s;
  apply();
}
void SwitchObjects::apply() {
  for (auto& o : objects)
    if (o) o->setActive(s);
}

void TrocarCena::SwitchScene() { world().loadScene("CenaPlay"); }

void OpenLink::OpenURL(const std::string& link) { world().get<AppServices>().openURL(link); }

void testaocont::update() {
  if (!slider) return;
  std::ostringstream s;
  // Default stream formatting keeps six significant digits and drops trailing zeros: 0.5 shows as
  // "0.5" and 2 as "2".
  s << slider->value();
  setDisplayedText(&gameObject(), s.str());
}

void botaosom::play(const Ref<AudioSource>& source) {
  // The previous sound stops even when the new source is empty, so an unset release sound still
  // cuts off the press sound.
  if (currentlyPlayingSound) currentlyPlayingSound->stop();
  if (!source) return;
  source->play();
  currentlyPlayingSound = source;
}

void desativasom::update() {
  if (!audioSource) return;
  // Checked every frame, so a clip that runs out while the button is held starts again.
  if (isPressed && !audioSource->isPlaying()) {
    audioSource->clip = audioClip;
    audioSource->play();
  } else if (!isPressed && audioSource->isPlaying()) {
    audioSource->stop();
  }
}

}  // namespace moto::game
