/*
 * Gives a scene object its identity in a session and routes server calls to the behaviours beneath
 * it. A server spawn takes a new id from the manager, while a replica is handed its id; both then
 * gather behaviours and variables, register with the manager and run the spawn hooks. A client's
 * call names its behaviour by position in the gathered list. Ownership, judged against the
 * manager's local client id, decides who may write variables and make restricted calls.
 */
#include "net/NetworkObject.h"

#include "engine/scene/World.h"
#include "net/NetworkBehaviour.h"
#include "net/NetworkTransform.h"
#include "net/NetworkVariable.h"

namespace moto::net {

namespace {
template <class F>
void forBehaviours(GameObject& root, F&& f) {
  // Searches the hierarchy afresh, so a behaviour added after collect() still gets its hooks
  // although it has no index.
  for (NetworkBehaviour* b : root.getComponentsInChildren<NetworkBehaviour>(true)) f(*b);
}
}  // namespace

bool NetworkObject::isOwner() const { return ownerClientId_ == world().get<NetworkManager>().localClientId(); }

void NetworkObject::setOwnerClientId(ClientId id) {
  if (id == ownerClientId_) return;
  bool was = isOwner();
  ownerClientId_ = id;
  bool now = isOwner();
  if (spawned_) world().get<NetworkManager>().ownerChanged(*this);
  // Hooks run only when this peer gains or loses the object: on client 1, a change from owner 2 to
  // 3 reaches the manager but calls no hook.
  if (was == now) return;
  forBehaviours(gameObject(), [&](NetworkBehaviour& b) {
    if (now) b.onGainedOwnership();
    else b.onLostOwnership();
  });
}

void NetworkObject::collect() {
  // Gathered once, so the indices stay fixed for the object's life.
  if (collected_) return;
  collected_ = true;
  // The same template gives the same order on every peer: that order numbers
  // the behaviours and variables on the wire.
  behaviours_ = gameObject().getComponentsInChildren<NetworkBehaviour>(true);
  for (NetworkBehaviour* b : behaviours_) {
    for (NetworkVariableBase* v : b->networkVariables()) variables_.push_back(v);
    if (!transform_) transform_ = dynamic_cast<NetworkTransform*>(b);
  }
}

const std::vector<NetworkBehaviour*>& NetworkObject::behaviours() {
  collect();
  return behaviours_;
}

const std::vector<NetworkVariableBase*>& NetworkObject::variables() {
  collect();
  return variables_;
}

NetworkTransform* NetworkObject::networkTransform() {
  collect();
  return transform_;
}

void NetworkObject::spawn(ClientId owner) {
  if (spawned_) return;
  auto& nm = world().get<NetworkManager>();
  // With no session running the spawn goes ahead; only a client in a session is turned away.
  if (nm.isListening() && !nm.isServer()) {
    world().log().error("Only the server can spawn '" + gameObject().name() + "'");
    return;
  }
  ownerClientId_ = owner;
  id_ = nm.allocateObjectId();
  collect();
  // What was set before the spawn travels in the spawn itself.
  for (NetworkVariableBase* v : variables_) v->markSent();
  finishSpawn();
}

void NetworkObject::spawnAsPlayerObject(ClientId owner) {
  playerObject_ = true;
  spawn(owner);
}

void NetworkObject::spawnReplica(uint64_t id, ClientId owner, bool playerObject) {
  replica_ = true;
  id_ = id;
  ownerClientId_ = owner;
  playerObject_ = playerObject;
  collect();
  finishSpawn();
}

void NetworkObject::finishSpawn() {
  // Set before the manager and the hooks run, so an owner change made inside a hook is reported.
  spawned_ = true;
  world().get<NetworkManager>().objectSpawned(*this);
  forBehaviours(gameObject(), [](NetworkBehaviour& b) { b.onNetworkSpawn(); });
}

void NetworkObject::despawn() {
  if (!spawned_) return;
  // Cleared first, so a repeated call, from a hook or from onDestroy(), returns at once.
  spawned_ = false;
  if (auto* nm = world().tryGet<NetworkManager>()) nm->objectDespawned(*this);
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
  // Without a network object the behaviour counts as owned here, matching ownerClientId(), which
  // then gives the local client.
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

void NetworkBehaviour::registerServerRpc(uint32_t id, bool requireOwnership, RpcHandler handler) {
  std::erase_if(rpcs_, [id](const ServerRpc& r) { return r.id == id; });
  rpcs_.push_back({id, requireOwnership, std::move(handler)});
}

const NetworkBehaviour::ServerRpc* NetworkBehaviour::findServerRpc(uint32_t id) const {
  for (auto& r : rpcs_)
    if (r.id == id) return &r;
  return nullptr;
}

bool NetworkBehaviour::callServerRpc(uint32_t id, const ByteWriter& args) {
  NetworkManager& nm = networkManager();
  if (!nm.isListening()) return false;
  const ServerRpc* entry = findServerRpc(id);
  if (!entry) {
    world().log().error(describe() + ": no server call " + std::to_string(id));
    return false;
  }
  if (entry->requireOwnership && !isOwner()) {
    world().log().error(kOwnershipError);
    return false;
  }
  if (nm.isServer()) {
    // The call runs later, when the behaviour may be gone, so the reference is tested first. True
    // here means queued, not accepted.
    Ref<NetworkBehaviour> self = this;
    nm.runOnServer([self, id, bytes = args.data(), sender = nm.localClientId()] {
      if (!self) return;
      ByteReader r(bytes);
      self->receiveServerRpc(id, r, sender);
    });
    return true;
  }
  NetworkObject* o = networkObject();
  if (!o || !o->isSpawned()) {
    world().log().error(describe() + ": a server call needs a spawned object");
    return false;
  }
  const auto& bs = o->behaviours();
  auto it = std::find(bs.begin(), bs.end(), this);
  if (it == bs.end()) return false;
  // The index counts from zero: the third behaviour gathered is sent as 2.
  return nm.sendRpc(*o, static_cast<uint32_t>(it - bs.begin()), id, args);
}

bool NetworkBehaviour::receiveServerRpc(uint32_t id, ByteReader& args, ClientId sender) {
  const ServerRpc* entry = findServerRpc(id);
  if (!entry) {
    args.fail("no such call");
    return false;
  }
  // Tests the sender rather than isOwner(), which would answer for the local client. False can
  // also follow a handler that has run, if reading its arguments failed.
  if (entry->requireOwnership && sender != ownerClientId()) {
    world().log().error(kOwnershipError);
    args.fail("a call on an object it does not own");
    return false;
  }
  entry->handler(args, sender);
  return args.ok();
}

bool NetworkVariableBase::mayWrite() const { return !behaviour_ || behaviour_->isOwner(); }

// Needs a behaviour; mayWrite() is never false without one.
void NetworkVariableBase::refuseWrite() const {
  behaviour_->world().log().error(behaviour_->describe() + ": only the owner may write the networked value " + name_);
}

}  // namespace moto::net
