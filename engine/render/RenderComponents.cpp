#include "engine/scene/ComponentRegistry.h"

namespace moto {

void registerRenderComponents(ComponentRegistry& r) { (void)r; }

}  // namespace moto
