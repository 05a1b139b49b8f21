// The server's side of the session: who is let in, what each client may
// send, and what happens to a peer that sends what it may not.
#include "net/NetworkManager.h"

#include "engine/platform/AppServices.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/World.h"
#include "net/NetworkBehaviour.h"
#include "net/NetworkObject.h"
#include "net/NetworkTransform.h"
#include "net/NetworkVariable.h"

namespace moto::net {

using proto::Msg;

namespace {
// A peer that sends this many bad messages is dropped.
constexpr int kStrikeLimit = 20;
// Connections from one address that may wait to say hello at once: a player
// needs one, a household behind one router a few.
constexpr int kHalfOpenPerAddress = 3;
}  // namespace

void NetworkManager::admit(Peer& p) {
  // Connections that have not said hello can't lock players out: a few per
  // address, and the oldest of them gives way whenever the transport is one
  // place from full, so the next connection always finds a place.
  p.address = transport_->peerAddress(p.peer);
  if (!p.address.empty()) {
    int waiting = 0;
    for (auto& [pid, other] : peers_)
      if (pid != p.peer && !other.welcomed() && other.address == p.address) ++waiting;
    if (waiting >= kHalfOpenPerAddress) {
      logLimited("Too many connections from " + p.address + " waiting to say hello; closing the newest");
      dropPeer(p.peer);
      return;
    }
  }
  if (slots_ <= 0 || static_cast<int>(peers_.size()) < slots_ - 1) return;
  const Peer* oldest = nullptr;
  for (auto& [pid, other] : peers_) {
    if (other.welcomed() || pid == p.peer) continue;
    // Silent ones go before those already being closed (their refusal is on its way).
    const bool before = !oldest || (!other.closing() && oldest->closing()) ||
                        (other.closing() == oldest->closing() && other.order < oldest->order);
    if (before) oldest = &other;
  }
  if (!oldest) return;
  logLimited("Every place is taken; closing the oldest connection that has not said hello");
  dropPeer(oldest->peer);
}

void NetworkManager::dropPeer(PeerId id) {
  auto it = peers_.find(id);
  if (it == peers_.end() || it->second.welcomed()) return;
  transport_->drop(id);
  peers_.erase(it);
}

void NetworkManager::closeSilentConnections() {
  // Connections that never say hello are closed, their places freed at once.
  std::vector<PeerId> silent;
  for (auto& [pid, p] : peers_)
    if (p.state == PeerState::AwaitingHello && clock_ - p.connectedAt > session_.handshakeTimeout) silent.push_back(pid);
  for (PeerId pid : silent) {
    logLimited("A connection sent no hello within " + std::to_string(static_cast<int>(session_.handshakeTimeout)) +
               " s; closing it");
    dropPeer(pid);
  }
}

void NetworkManager::strike(Peer& p, const std::string& what) {
  ++malformed_;
  logLimited("Dropped a message from " + (p.welcomed() ? "client " + std::to_string(p.client) : std::string("a new connection")) +
             ": " + what);
  if (!isServer() || p.closing()) return;
  if (++p.strikes >= kStrikeLimit) {
    world_.log().warning("Closing the connection of client " + std::to_string(p.client) + ": too many bad messages");
    p.state = p.welcomed() ? PeerState::Closing : PeerState::Refused;
    transport_->disconnect(p.peer);
  }
}

void NetworkManager::refuse(Peer& p, const std::string& reason) {
  world_.log().info("Refused a player: " + reason);
  ByteWriter w;
  w.text(reason);
  queue(p, Channel::Reliable, Msg::Refuse, w);
  flushPackets();
  p.state = PeerState::Refused;
  transport_->disconnect(p.peer);
}

void NetworkManager::handleHello(Peer& p, ByteReader& r) {
  if (p.state != PeerState::AwaitingHello) {
    strike(p, "a second hello");
    return;
  }
  proto::Hello h;
  if (!proto::read(r, h)) {
    ++malformed_;
    refuse(p, "Malformed hello: this is not a game client, or a broken one");
    return;
  }
  const std::string mine = session_.appVersion.empty() ? world_.get<AppServices>().version() : session_.appVersion;
  if (h.protocol != proto::kProtocolVersion) {
    refuse(p, "Network protocol " + std::to_string(h.protocol) + " does not match the host's " +
                  std::to_string(proto::kProtocolVersion) + ": update the game");
    return;
  }
  if (h.appVersion != mine) {
    refuse(p, "Game version " + h.appVersion + " does not match the host's " + mine + ": use the same version");
    return;
  }
  if (static_cast<int>(clients_.size()) >= session_.maxPlayers) {
    refuse(p, "The room is full (" + std::to_string(session_.maxPlayers) + " players)");
    return;
  }
  p.client = nextClientId_++;
  p.state = PeerState::Welcomed;
  clients_.push_back(p.client);
  ByteWriter w;
  w.varU(p.client);
  w.varU(static_cast<uint64_t>(tickRate_));
  queue(p, Channel::Reliable, Msg::Welcome, w);
  // Everything that exists, for a late joiner.
  for (auto& [id, ref] : objects_) {
    if (!ref || !ref->isSpawned()) continue;
    ByteWriter s;
    writeSpawn(s, *ref);
    queue(p, Channel::Reliable, Msg::Spawn, s);
  }
  world_.log().info("Client " + std::to_string(p.client) + " joined");
  ClientId joined = p.client;
  onClientConnected.raise(joined);
  spawnPlayerObject(joined);
}

void NetworkManager::spawnPlayerObject(ClientId client) {
  const std::string& playerPrefab = session_.playerPrefab;
  if (playerPrefab.empty() || !isServer()) return;
  if (GameObject* g = world_.instantiate(playerPrefab)) {
    if (auto* no = g->getComponent<NetworkObject>()) no->spawnAsPlayerObject(client);
    else world_.log().error("The player template '" + playerPrefab + "' has no NetworkObject");
  }
}

void NetworkManager::handleServerMessage(Peer& p, Msg type, ByteReader& r, std::span<const uint8_t> raw) {
  if (type == Msg::Hello) {
    handleHello(p, r);
    return;
  }
  if (!p.welcomed()) {
    strike(p, "a message before the hello");
    return;
  }
  switch (type) {
    case Msg::Variables: {
      uint64_t id = r.varU();
      NetworkObject* o = r.ok() ? spawnedObject(id) : nullptr;
      if (!o) return strike(p, "changes to an object that does not exist");
      if (o->ownerClientId() != p.client) return strike(p, "changes to an object it does not own");
      if (!readVariables(*o, r, true)) return strike(p, "malformed changes");
      // On to everyone else, as they came.
      for (auto& [pid, other] : peers_)
        if (other.welcomed() && other.client != p.client) queueRaw(other, Channel::Reliable, Msg::Variables, raw);
      return;
    }
    case Msg::Transform: {
      uint64_t id = r.varU();
      NetworkObject* o = r.ok() ? spawnedObject(id) : nullptr;
      if (!o) return;  // unreliable: it may trail a despawn
      NetworkTransform* nt = o->networkTransform();
      if (o->ownerClientId() != p.client || !nt || nt->OnIsServerAuthoritative())
        return strike(p, "a transform it may not move");
      ByteWriter bounded;
      if (!readState(*o, *nt, r, &bounded)) return strike(p, "a malformed transform");
      // Everyone else sees the pose the server took, not one it bounded.
      const std::span<const uint8_t> relay = bounded.size() ? std::span<const uint8_t>(bounded.data()) : raw;
      for (auto& [pid, other] : peers_)
        if (other.welcomed() && other.client != p.client) queueRaw(other, Channel::Unreliable, Msg::Transform, relay);
      return;
    }
    case Msg::Rpc: {
      uint64_t id = r.varU();
      uint64_t index = r.varU(UINT32_MAX, "a component index");
      uint32_t rpc = static_cast<uint32_t>(r.varU(UINT32_MAX, "a call id"));
      NetworkObject* o = r.ok() ? spawnedObject(id) : nullptr;
      if (!o) return strike(p, "a call on an object that does not exist");
      const auto& bs = o->behaviours();
      if (index >= bs.size()) return strike(p, "a call on a component that does not exist");
      NetworkBehaviour* b = bs[static_cast<size_t>(index)];
      const NetworkBehaviour::ServerRpc* entry = b->findServerRpc(rpc);
      if (!entry) return strike(p, "a call " + std::to_string(rpc) + " that is not one of the server's");
      if (entry->requireOwnership && o->ownerClientId() != p.client) {
        // Said once per peer: a client that keeps calling can't fill the log.
        if (!p.toldOwnership) world_.log().error(NetworkBehaviour::kOwnershipError);
        p.toldOwnership = true;
        return strike(p, "a call on an object it does not own");
      }
      const PeerId pid = p.peer;
      if (!b->receiveServerRpc(rpc, r, p.client)) {
        // The handler may have closed or removed things; the peer is looked up again.
        auto it = peers_.find(pid);
        if (it != peers_.end()) strike(it->second, "call " + std::to_string(rpc) + " refused: " + r.error());
      }
      return;
    }
    default:
      return strike(p, "a message of type " + std::to_string(static_cast<int>(type)) + " that clients don't send");
  }
}

}  // namespace moto::net
