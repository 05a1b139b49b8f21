#pragma once
// What the rider's multi-peer tests share: a player's crash component as a
// World sees it, the networked ragdolls a World holds by owner, and a server
// call sent the way a client that skips its own checks would send it.
#include <algorithm>

#include "game/rider/foiprochao2.h"
#include "game/rider/mlkcaido.h"
#include "tests/integration/PeersFixture.h"

namespace moto::peertest {

inline game::mlkcaido* crashOf(World& w, net::ClientId owner) {
  auto* bike = Peers::bikeOf(w, owner);
  return bike ? bike->getComponent<game::mlkcaido>() : nullptr;
}

inline size_t ragdollsOf(World& w, net::ClientId owner) {
  size_t n = 0;
  for (auto* b : w.findObjectsOfType<game::foiprochao2>())
    if (auto* no = b->getComponent<net::NetworkObject>(); no && no->isSpawned() && no->ownerClientId() == owner) ++n;
  return n;
}

// The call straight to the server, past the caller's own checks.
inline void forceCall(World& client, net::NetworkBehaviour& b, uint32_t rpc, const net::ByteWriter& args) {
  net::NetworkObject* o = b.networkObject();
  const auto& bs = o->behaviours();
  const auto index = static_cast<uint32_t>(std::find(bs.begin(), bs.end(), &b) - bs.begin());
  ASSERT_TRUE(Peers::nm(client).sendRpc(*o, index, rpc, args));
}

}  // namespace moto::peertest
