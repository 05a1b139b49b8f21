#include "net/NetworkObject.h"

#include "engine/scene/World.h"
#include "net/NetworkBehaviour.h"
#include "net/NetworkVariable.h"

namespace moto::net {

namespace {
struct IdSource {
  uint64_t next = 1;
};

template <class F>
void forBehaviours(GameObject& root, F&& f) {
  for (NetworkBehaviour* b : root.getComponentsInChildren<NetworkBehaviour>(true)) f(*b);
}
}  // namespace

bool NetworkObject::isOwner() const { return ownerClientId_ == world().get<NetworkManager>().localClientId(); }

void NetworkObject::setOwnerClientId(ClientId id) {
  if (id == ownerClientId_) return;
  bool was = isOwner();
  ownerClientId_ = id;
  bool now = isOwner();
  if (was == now) return;
  forBehaviours(gameObject(), [&](NetworkBehaviour& b) {
    if (now) b.onGainedOwnership();
    else b.onLostOwnership();
  });
}

void NetworkObject::spawn(ClientId owner) {
  if (spawned_) return;
  ownerClientId_ = owner;
  id_ = world().get<IdSource>().next++;
  spawned_ = true;
  forBehaviours(gameObject(), [](NetworkBehaviour& b) { b.onNetworkSpawn(); });
}

void NetworkObject::spawnAsPlayerObject(ClientId owner) {
  playerObject_ = true;
  spawn(owner);
}

void NetworkObject::despawn() {
  if (!spawned_) return;
  spawned_ = false;
  forBehaviours(gameObject(), [](NetworkBehaviour& b) { b.onNetworkDespawn(); });
}

void NetworkObject::onDestroy() { despawn(); }

NetworkObject* NetworkBehaviour::networkObject() const {
  if (!looked_ || !object_) {
    looked_ = true;
    object_ = const_cast<GameObject&>(gameObject()).getComponentInParent<NetworkObject>();
  }
  return object_.get();
}

NetworkManager& NetworkBehaviour::networkManager() const { return world().get<NetworkManager>(); }

bool NetworkBehaviour::isOwner() const {
  NetworkObject* o = networkObject();
  return o ? o->isOwner() : true;
}

ClientId NetworkBehaviour::ownerClientId() const {
  NetworkObject* o = networkObject();
  return o ? o->ownerClientId() : networkManager().localClientId();
}

bool NetworkBehaviour::isSpawned() const {
  NetworkObject* o = networkObject();
  return o && o->isSpawned();
}

bool NetworkVariableBase::mayWrite() const { return !behaviour_ || behaviour_->isOwner(); }

void NetworkVariableBase::refuseWrite() const {
  behaviour_->world().log().error(behaviour_->describe() + ": only the owner may write the networked value " + name_);
}

}  // namespace moto::net
