#include "engine/audio/AudioEngine.h"
#include "engine/audio/AudioListener.h"
#include "engine/audio/AudioSource.h"
#include "engine/scene/ComponentRegistry.h"
#include "engine/scene/World.h"

namespace moto {

void registerAudioComponents(ComponentRegistry& r) {
  r.add<AudioSource>("AudioSource");
  r.add<AudioListener>("AudioListener");
  // The engine's set-up makes the AudioEngine, whose clip and mixer loaders
  // any component's fields may need, not only an AudioSource's.
}

}  // namespace moto
