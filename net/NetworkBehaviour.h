#pragma once
// A component that takes part in the networked session: it knows whether the
// local peer owns it and whether the local peer is the server or host, and it
// holds networked variables and server calls.
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/scene/Component.h"
#include "engine/scene/Object.h"
#include "net/NetworkManager.h"
#include "net/Wire.h"

namespace moto::net {

class NetworkObject;
class NetworkVariableBase;

class NetworkBehaviour : public Component {
 public:
  // The NetworkObject on this object or the nearest parent; null if there is none.
  NetworkObject* networkObject() const;
  NetworkManager& networkManager() const;
  // A behaviour without a NetworkObject belongs to the local peer.
  bool isOwner() const;
  bool isServer() const { return networkManager().isServer(); }
  bool isClient() const { return networkManager().isClient(); }
  bool isHost() const { return networkManager().isHost(); }
  ClientId ownerClientId() const;
  bool isSpawned() const;

  const std::vector<NetworkVariableBase*>& networkVariables() const { return variables_; }

  // Called when the object spawns on this peer / leaves the session.
  virtual void onNetworkSpawn() {}
  virtual void onNetworkDespawn() {}
  virtual void onGainedOwnership() {}
  virtual void onLostOwnership() {}

  // --- server calls, routed by a numeric id that every peer must agree on ---
  // A handler refuses a call it will not honour (malformed, or asking for what
  // the caller may not have) with `args.fail(why)`: the server then counts it
  // against the sender as a bad message, and logs nothing per call.
  using RpcHandler = std::function<void(ByteReader& args, ClientId sender)>;
  struct ServerRpc {
    uint32_t id;
    bool requireOwnership;
    RpcHandler handler;
  };
  void registerServerRpc(uint32_t id, bool requireOwnership, RpcHandler handler);
  // Caller side: nothing while the layer is down; a non-owner's call of an
  // owner-only one is refused with an error line. On the host it runs at the
  // start of the next frame, as a client's call would arrive.
  bool callServerRpc(uint32_t id, const ByteWriter& args);
  const ServerRpc* findServerRpc(uint32_t id) const;
  // Server side: runs a call that arrived from `sender` after the checks;
  // false when the handler refused it (the reason in `args.error()`).
  bool receiveServerRpc(uint32_t id, ByteReader& args, ClientId sender);

  static constexpr const char* kOwnershipError = "Only the owner can invoke a ServerRpc that requires ownership!";

 private:
  friend class NetworkVariableBase;
  std::vector<NetworkVariableBase*> variables_;
  std::vector<ServerRpc> rpcs_;
  mutable Ref<NetworkObject> object_;
  mutable bool looked_ = false;
};

}  // namespace moto::net
