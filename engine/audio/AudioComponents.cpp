#include "engine/audio/AudioEngine.h"
#include "engine/audio/AudioListener.h"
#include "engine/audio/AudioSource.h"
#include "engine/scene/ComponentRegistry.h"
#include "engine/scene/World.h"

namespace moto {

void registerAudioComponents(ComponentRegistry& r) {
  r.add<AudioSource>("AudioSource");
  r.add<AudioListener>("AudioListener");
  // The engine installs the clip and mixer loaders, which any component's
  // fields may need, not only an AudioSource's.
  r.addWorldSetup([](World& w) { w.get<AudioEngine>(); });
}

}  // namespace moto
