#include "engine/EngineComponents.h"

#include "engine/render/Camera.h"
#include "engine/scene/ComponentRegistry.h"

namespace moto {

void registerEngineComponents(ComponentRegistry& r) { r.add<Camera>("Camera"); }

}  // namespace moto
