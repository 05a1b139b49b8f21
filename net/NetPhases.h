#pragma once
// The networked layer's places in the engine's frame: it polls its transport
// and applies what came once input has been routed (before the fixed steps),
// and ticks and sends after lateUpdate, before anything draws.
#include "engine/scene/Phase.h"

namespace moto::net {

inline const Phase kNetworkReceivePhase = definePhase("NetworkReceive", Phase::UiPointers);
inline const Phase kNetworkSendPhase = definePhase("NetworkSend", Stage::Late);

}  // namespace moto::net
