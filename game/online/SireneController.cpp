/*
 * Turns networked booleans into sound on each copy of a bike. SirenSwitch reacts to change events,
 * whereas AudioSystem compares its flags with what is playing on every update and so needs no
 * events. In AudioSystem::update() the owner first turns its buttons into flags; then every copy,
 * the owner's included, applies the same playback rules to them.
 */
#include "game/online/SireneController.h"

#include "engine/scene/World.h"
#include "game/rider/mlkcaido.h"

namespace moto::game {

// Dropping the old handler first keeps a repeated start() from subscribing twice.
void SirenSwitch::start() {
  isSireneActive.onValueChanged.unsubscribe(handler_);
  handler_ = isSireneActive.onValueChanged.subscribe([this](const bool& last, const bool& curr) { OnValueChanged(last, curr); });
  // A copy that starts while the siren is on sounds at once.
  OnValueChanged(false, isSireneActive.value());
}

void SirenSwitch::onDestroy() { isSireneActive.onValueChanged.unsubscribe(handler_); }

void SirenSwitch::OnValueChanged(bool, bool curr) {
  if (!source) return;
  if (curr) source->play();
  else source->stop();
}

void SirenSwitch::StartStopSirene() { isSireneActive = !isSireneActive.value(); }

void AudioSystem::reflect(Fields& f) {
  f("acelerando", acelerando);
  f("reduzindo", reduzindo);
  f("parado", parado);
  f("corte", corte);
  f("forwardBtn", forwardBtn);
  f("corteBtn", corteBtn);
  f("wheelieBtn", wheelieBtn);
}

void AudioSystem::start() {
  // A spawned bike can't name the screen's buttons in its template: it finds
  // them by name.
  auto find = [this](const char* name) -> butoesdoandroid* {
    for (butoesdoandroid* b : world().findObjectsOfType<butoesdoandroid>(true))
      if (b->gameObject().name() == name) return b;
    return nullptr;
  };
  if (!forwardBtn) forwardBtn = find("Forward");
  if (!wheelieBtn) wheelieBtn = find("Wheelie");
  if (!corteBtn) corteBtn = find("Corte");
  if (Transform* parent = transform().parent()) mt = parent->gameObject().getComponent<mlkcaido>();
}

bool AudioSystem::dislodged() const { return mt && mt->dislodged.value(); }

void AudioSystem::update() {
  auto reading = [](const Ref<butoesdoandroid>& b) { return b ? b->buttonPressed : 0; };
  auto playing = [](const Ref<AudioSource>& s) { return s && s->isPlaying(); };
  auto play = [](const Ref<AudioSource>& s) {
    if (s) s->play();
  };
  auto stop = [](const Ref<AudioSource>& s) {
    if (s) s->stop();
  };
  if (isOwner()) {
    const int f = reading(forwardBtn), w = reading(wheelieBtn), c = reading(corteBtn);
    if (f == 1 || w == 1) setIfChanged(isFPressed, true);
    else if (f == 0 && w == 0 && isFPressed.value()) setIfChanged(isFPressed, false);
    if (c == 1) setIfChanged(isCPressed, true);
    else if (c == 0 && isCPressed.value()) setIfChanged(isCPressed, false);
    // True while none of the three engine sounds plays. It is read before this frame's changes, so
    // it lags by one update: on a throttle press acelerando starts now, temp turns false on the
    // next update, and parado stops then.
    setIfChanged(temp, !(playing(corte) || playing(acelerando) || playing(reduzindo)));
  }
  // Comes after the owner's writes, so the flags stay current while the rider is off and the right
  // sound resumes afterwards.
  if (dislodged()) {
    for (auto* s : {&acelerando, &parado, &reduzindo, &corte}) stop(*s);
    return;
  }
  if (isFPressed.value() && !playing(acelerando) && !isCPressed.value()) {
    stop(reduzindo);
    play(acelerando);
  } else if (!isFPressed.value() && playing(acelerando)) {
    play(reduzindo);
    stop(acelerando);
  }
  // corte silences acelerando and, while held, keeps the block above from restarting it; releasing
  // it with the throttle still held brings acelerando back.
  if (isCPressed.value() && !playing(corte)) {
    play(corte);
    stop(acelerando);
  } else if (!isCPressed.value() && playing(corte)) {
    if (isFPressed.value()) play(acelerando);
    stop(corte);
  }
  if (temp.value() && !playing(parado)) play(parado);
  else if (!temp.value() && playing(parado)) stop(parado);
}

}  // namespace moto::game
