#pragma once
// Marks an object tree as networked: it has an owner (a client id) and, once
// spawned, exists on every peer. Networked behaviours on it or below it ask it
// who owns them.
#include <cstdint>

#include "engine/scene/Component.h"
#include "net/NetworkManager.h"

namespace moto::net {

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

  void spawn(ClientId owner = kServerClientId);
  void spawnAsPlayerObject(ClientId owner);
  void despawn();

  void onDestroy() override;

 private:
  ClientId ownerClientId_ = kServerClientId;
  uint64_t id_ = 0;
  bool spawned_ = false;
  bool playerObject_ = false;
};

}  // namespace moto::net
