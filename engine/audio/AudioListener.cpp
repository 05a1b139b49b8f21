/*
 * Keeps this listener registered with the World's AudioEngine while it is enabled; on disable, a
 * World without an engine is simply skipped.
 */
#include "engine/audio/AudioListener.h"

#include "engine/audio/AudioEngine.h"
#include "engine/scene/World.h"

namespace moto {

void AudioListener::reflect(Fields&) {}

void AudioListener::onEnable() { world().get<AudioEngine>().add(this); }

void AudioListener::onDisable() {
  if (auto* e = world().tryGet<AudioEngine>()) e->remove(this);
}

}  // namespace moto
