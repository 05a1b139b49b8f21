#include "engine/scene/ComponentRegistry.h"

namespace moto {

void registerAudioComponents(ComponentRegistry& r) { (void)r; }

}  // namespace moto
