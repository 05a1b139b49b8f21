#pragma once
// A component that takes part in the networked session: it knows whether the
// local peer owns it and whether the local peer is the server or host, and it
// holds networked variables.
#include <vector>

#include "engine/scene/Component.h"
#include "engine/scene/Object.h"
#include "net/NetworkManager.h"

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

 private:
  friend class NetworkVariableBase;
  std::vector<NetworkVariableBase*> variables_;
  mutable Ref<NetworkObject> object_;
  mutable bool looked_ = false;
};

}  // namespace moto::net
