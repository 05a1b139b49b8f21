#include "engine/scene/ComponentRegistry.h"

namespace moto {

void registerUiComponents(ComponentRegistry& r) { (void)r; }

}  // namespace moto
