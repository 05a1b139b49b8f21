#include "engine/scene/ComponentRegistry.h"

namespace moto {

void registerPhysicsComponents(ComponentRegistry& r) { (void)r; }

}  // namespace moto
