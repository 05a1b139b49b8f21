#pragma once
// Marks an object tree as networked: it has an owner (a client id) and, once
// spawned, exists on every peer. Networked behaviours on it or below it ask it
// who owns them. Only the server spawns and despawns; the object must come
// from a template registered with the manager (addNetworkPrefab).
#include <cstdint>
#include <string>
#include <vector>

#include "engine/scene/Component.h"
#include "net/NetworkManager.h"

namespace moto::net {

class NetworkBehaviour;
class NetworkVariableBase;
class NetworkTransform;

class NetworkObject : public Component {
 public:
  ClientId ownerClientId() const { return ownerClientId_; }
  // Gives the object another owner (the server does this; tests use it to play
  // the part of the other peers).
  void setOwnerClientId(ClientId id);
  bool isOwner() const;
  bool isSpawned() const { return spawned_; }
  bool isPlayerObject() const { return playerObject_; }
  uint64_t networkObjectId() const { return id_; }
  // Made on this peer from another peer's spawn message.
  bool isReplica() const { return replica_; }

  void spawn(ClientId owner = kServerClientId);
  void spawnAsPlayerObject(ClientId owner);
  void despawn();

  void onDestroy() override;

  // --- used by the manager ---
  const std::vector<NetworkBehaviour*>& behaviours();
  const std::vector<NetworkVariableBase*>& variables();
  NetworkTransform* networkTransform();
  void spawnReplica(uint64_t id, ClientId owner, bool playerObject);

 private:
  void collect();
  void finishSpawn();
  ClientId ownerClientId_ = kServerClientId;
  uint64_t id_ = 0;
  bool spawned_ = false;
  bool playerObject_ = false;
  bool replica_ = false;
  bool collected_ = false;
  std::vector<NetworkBehaviour*> behaviours_;
  std::vector<NetworkVariableBase*> variables_;
  NetworkTransform* transform_ = nullptr;
};

}  // namespace moto::net
