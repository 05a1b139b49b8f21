#include "game/GameComponents.h"

#include "engine/scene/ComponentRegistry.h"
#include "net/NetworkObject.h"

namespace moto {

void registerGameComponents(ComponentRegistry& r) { r.add<net::NetworkObject>("NetworkObject"); }

}  // namespace moto
