#include "engine/EngineComponents.h"

#include "engine/scene/ComponentRegistry.h"

namespace moto {

// Each engine folder registers its own types.
void registerPhysicsComponents(ComponentRegistry& r);
void registerAudioComponents(ComponentRegistry& r);
void registerRenderComponents(ComponentRegistry& r);
void registerUiComponents(ComponentRegistry& r);
void registerAnimComponents(ComponentRegistry& r);

void registerEngineComponents(ComponentRegistry& r) {
  registerPhysicsComponents(r);
  registerAudioComponents(r);
  registerRenderComponents(r);
  registerUiComponents(r);
  registerAnimComponents(r);
}

}  // namespace moto
