#include "engine/audio/AudioListener.h"
#include "engine/audio/AudioSource.h"
#include "engine/scene/ComponentRegistry.h"

namespace moto {

void registerAudioComponents(ComponentRegistry& r) {
  r.add<AudioSource>("AudioSource");
  r.add<AudioListener>("AudioListener");
}

}  // namespace moto
