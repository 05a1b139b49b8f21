#include "net/NetworkManager.h"

#include <chrono>

#include "engine/platform/AppServices.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/World.h"
#include "net/NetPhases.h"
#include "net/NetworkBehaviour.h"
#include "net/NetworkObject.h"
#include "net/NetworkTransform.h"
#include "net/NetworkVariable.h"

namespace moto::net {

using proto::Msg;

namespace {
// A peer that sends this many bad messages is dropped.
constexpr int kStrikeLimit = 20;
// More objects than any room of players makes: a host that sends more is broken.
constexpr size_t kMaxObjects = 1024;
// Log lines about bad traffic, per World, before the layer goes quiet about it.
constexpr int kProblemLogLimit = 20;
// Connections from one address that may wait to say hello at once: a player
// needs one, a household behind one router a few.
constexpr int kHalfOpenPerAddress = 3;
// Connections the server's transport holds besides the players.
constexpr int kSpareSlots = 8;
// Where a message type is counted in the traffic figures; 0 holds the types we don't know.
size_t typeIndex(Msg type) {
  const auto t = static_cast<size_t>(type);
  return t < std::tuple_size_v<decltype(NetStats::sentByType)> ? t : 0;
}
}  // namespace

namespace {
// Adds the wall time of a scope to a counter (the layer runs on one thread,
// so this is its CPU time too).
struct BusyTimer {
  double& total;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  ~BusyTimer() { total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); }
};
}  // namespace

NetworkManager::NetworkManager(World& world) : world_(world) {
  hooks_[0] = world_.addPhaseHook(kNetworkReceivePhase, "NetworkManager", [this] {
    BusyTimer t{busy_};
    poll();
  });
  hooks_[1] = world_.addPhaseHook(kNetworkSendPhase, "NetworkManager", [this] {
    BusyTimer t{busy_};
    advance();
  });
}

NetworkManager::~NetworkManager() {
  for (int h : hooks_) world_.removePhaseHook(h);
  if (transport_) transport_->close();
}

void NetworkManager::setTransport(std::unique_ptr<Transport> t) {
  if (isListening()) {
    world_.log().error("The transport can't change while the networked layer runs");
    return;
  }
  transport_ = std::move(t);
}

NetStats NetworkManager::stats() const {
  NetStats s;
  if (transport_) {
    s.bytesSent = transport_->bytesSent();
    s.bytesReceived = transport_->bytesReceived();
    s.datagramsSent = transport_->datagramsSent();
    s.datagramsReceived = transport_->datagramsReceived();
  }
  s.malformed = malformed_;
  s.busySeconds = busy_;
  s.ticks = sessionTicks_;
  s.sentByType = sentByType_;
  s.receivedByType = receivedByType_;
  return s;
}

uint32_t NetworkManager::prefabIdOf(const std::string& name) {
  // A hash of the template name: the same on every peer, whatever the order
  // the templates were registered in.
  return static_cast<uint32_t>(fnv1a(reinterpret_cast<const uint8_t*>(name.data()), name.size()));
}

void NetworkManager::addNetworkPrefab(const std::string& name) {
  uint32_t id = prefabIdOf(name);
  auto [it, added] = prefabs_.emplace(id, name);
  if (!added && it->second != name)
    world_.log().error("Networked templates '" + it->second + "' and '" + name + "' share an id: rename one");
}

NetworkObject* NetworkManager::spawnedObject(uint64_t id) const {
  auto it = objects_.find(id);
  return it == objects_.end() ? nullptr : it->second.get();
}

std::vector<NetworkObject*> NetworkManager::spawnedObjects() const {
  std::vector<NetworkObject*> out;
  for (auto& [id, o] : objects_)
    if (o) out.push_back(o.get());
  return out;
}

NetworkObject* NetworkManager::playerObject(ClientId client) const {
  NetworkObject* found = nullptr;
  for (auto& [id, o] : objects_)
    if (o && o->isPlayerObject() && o->ownerClientId() == client) found = o.get();
  return found;
}

// ------------------------------------------------------------------ session

bool NetworkManager::startTransport(bool server) {
  std::string error;
  if (server) {
    const std::string& addr = connection.listenAddress.empty() ? connection.address : connection.listenAddress;
    uint16_t port = listenPortOverride.value_or(connection.port);
    slots_ = maxPlayers + kSpareSlots;
    if (!transport_->listen(addr, port, slots_, error)) {
      // A second copy of the game on this machine still gets to host.
      if (port == 0 || !transport_->listen(addr, 0, slots_, error)) {
        world_.log().error("Can't host: " + error);
        return false;
      }
      world_.log().info("Port " + std::to_string(port) + " is taken; hosting on port " +
                         std::to_string(transport_->port()) + " instead");
    }
    world_.log().info("Hosting on " + addr + ":" + std::to_string(transport_->port()));
  } else if (!transport_->connect(connection.address, connection.port, error)) {
    world_.log().error("Can't join: " + error);
    return false;
  }
  transport_->setTimeoutMs(silenceTimeoutMs);
  return true;
}

bool NetworkManager::startHost() {
  if (isListening()) {
    world_.log().error("The networked layer is already running");
    return false;
  }
  endReason_.clear();
  if (transport_ && !startTransport(true)) return false;
  localClientId_ = kServerClientId;
  isServer_ = isClient_ = connected_ = true;
  clients_ = {kServerClientId};
  refused_.clear();
  onServerStarted.raise();
  onClientConnected.raise(kServerClientId);
  onClientStarted.raise();
  spawnPlayerObject(kServerClientId);
  return true;
}

bool NetworkManager::startServer() {
  if (isListening()) {
    world_.log().error("The networked layer is already running");
    return false;
  }
  endReason_.clear();
  if (transport_ && !startTransport(true)) return false;
  localClientId_ = kServerClientId;
  isServer_ = true;
  clients_.clear();
  onServerStarted.raise();
  return true;
}

bool NetworkManager::startClient() {
  if (isListening()) {
    world_.log().error("The networked layer is already running");
    return false;
  }
  endReason_.clear();
  if (!transport_) {
    world_.log().error("No server to connect to: the networked layer has no transport");
    return false;
  }
  if (!startTransport(false)) return false;
  isClient_ = true;
  connected_ = false;
  refused_.clear();
  clients_.clear();
  onClientStarted.raise();
  return true;
}

void NetworkManager::shutdown() {
  if (isListening()) endReason_.clear();
  endSession(true);
}

void NetworkManager::endSession(bool destroyReplicas) {
  if (!isListening()) return;
  bool wasHost = isHost();
  bool wasServer = isServer_, wasClient = isClient_;
  ClientId me = localClientId_;
  bool wasConnected = connected_;
  if (transport_) {
    flushPackets();
    transport_->close();
  }
  peers_.clear();
  serverCalls_.clear();
  isServer_ = isClient_ = connected_ = false;
  clients_.clear();
  // What other peers made goes with the session; what this peer made stays
  // (the scene decides about it).
  for (auto& [id, o] : std::map(objects_)) {
    if (!o) continue;
    NetworkObject* obj = o.get();
    obj->despawn();
    if (destroyReplicas && obj->isReplica()) world_.destroy(&obj->gameObject());
  }
  objects_.clear();
  if (wasClient && !wasServer && wasConnected) onClientDisconnected.raise(me);
  if (wasClient) onClientStopped.raise(wasHost);
  if (wasServer) onServerStopped.raise(wasHost);
}

// ------------------------------------------------------------------ the tick

void NetworkManager::advance() {
  // Network time is real time: a paused game keeps its session alive.
  const double dt = world_.time().unscaledDeltaTime();
  clock_ += dt;
  tickClock_ += dt;
  const double period = 1.0 / tickRate_;
  int ticks = 0;
  while (tickClock_ + 1e-9 >= period && ticks < 8) {  // a stall does not flood the tick
    tickClock_ -= period;
    ++tick_;
    ++ticks;
    onTick.raise();
    if (isListening()) {
      ++sessionTicks_;
      sendChanges();
    }
  }
  if (tickClock_ > period) tickClock_ = 0;
  if (transport_ && isListening() && ticks > 0) flushPackets();
}

void NetworkManager::sendChanges() {
  if (!transport_) {
    for (auto& [id, o] : objects_)
      if (o)
        for (NetworkVariableBase* v : o->variables()) v->clearDirty();
    return;
  }
  ByteWriter scratch;
  for (auto& [id, ref] : std::map(objects_)) {
    NetworkObject* o = ref.get();
    if (!o || !o->isSpawned()) continue;
    NetworkTransform* nt = o->networkTransform();
    if (nt && !nt->hasAuthority()) nt = nullptr;
    // Variables that ride with the pose need the owner to be the one who sends it.
    const bool carrier = nt && o->isOwner();
    const bool refresh = carrier && clock_ - nt->poseVariablesSentAt >= nt->keepAliveInterval;
    ByteWriter reliable, withPose;
    uint64_t reliableCount = 0;
    unsigned poseCount = 0, poseSlots = 0;
    if (o->isOwner()) {
      const auto& vars = o->variables();
      for (size_t i = 0; i < vars.size(); ++i) {
        NetworkVariableBase* v = vars[i];
        if (carrier && v->withPose() && poseSlots++ < proto::kMaxPoseVariables) {
          // Compared every tick, sent when its steps changed, all again once a second.
          v->clearDirty();
          if (!v->takeWireChange(scratch) && !refresh) continue;
          withPose.varU(i);
          append(withPose, scratch.data());
          ++poseCount;
          continue;
        }
        if (!v->dirty()) continue;
        v->clearDirty();
        // A change within one step, or one undone before the tick, sends nothing.
        if (!v->takeWireChange(scratch)) continue;
        reliable.varU(i);
        append(reliable, scratch.data());
        ++reliableCount;
      }
    }
    if (reliableCount > 0) {
      ByteWriter w;
      w.varU(id);
      w.varU(reliableCount);
      append(w, reliable.data());
      if (isServer_) broadcast(Channel::Reliable, Msg::Variables, w);
      else if (Peer* s = serverPeer()) queue(*s, Channel::Reliable, Msg::Variables, w);
    }
    if (!nt) continue;
    if (refresh) nt->poseVariablesSentAt = clock_;
    NetworkTransform::State st;
    const bool pose = nt->takePose(st, clock_);
    if (!pose && poseCount == 0) continue;
    ByteWriter w;
    w.varU(id);
    w.varU(tick_);
    w.u8(static_cast<uint8_t>((st.teleport ? proto::kStateTeleport : 0) | (pose ? proto::kStateHasPose : 0) |
                              (poseCount << 2)));
    if (pose) {
      proto::writePosition(w, st.position);
      writeU32(w, proto::packRotation(st.rotation));
    }
    append(w, withPose.data());
    sendTransform(*o, w);
  }
}

void NetworkManager::sendTransform(NetworkObject&, const ByteWriter& payload) {
  if (isServer_) broadcast(Channel::Unreliable, Msg::Transform, payload);
  else if (Peer* s = serverPeer()) queue(*s, Channel::Unreliable, Msg::Transform, payload);
}

void NetworkManager::flushPackets() {
  for (auto& [pid, p] : peers_) {
    if (p.reliable.size()) transport_->send(pid, Channel::Reliable, p.reliable.data());
    if (p.unreliable.size()) transport_->send(pid, Channel::Unreliable, p.unreliable.data());
    p.reliable.clear();
    p.unreliable.clear();
  }
  transport_->flush();
}

void NetworkManager::queue(Peer& p, Channel ch, Msg type, const ByteWriter& payload) {
  queueRaw(p, ch, type, payload.data());
}

void NetworkManager::queueRaw(Peer& p, Channel ch, Msg type, std::span<const uint8_t> payload) {
  ByteWriter& packet = ch == Channel::Reliable ? p.reliable : p.unreliable;
  // Keep packets within one datagram: send what is queued when this would overflow it.
  if (packet.size() > 0 && packet.size() + payload.size() + 6 > proto::kDatagramBudget) {
    transport_->send(p.peer, ch, packet.data());
    packet.clear();
  }
  const size_t before = packet.size();
  packet.u8(static_cast<uint8_t>(type));
  packet.varU(payload.size());
  append(packet, payload);
  sentByType_[typeIndex(type)] += packet.size() - before;
}

void NetworkManager::broadcast(Channel ch, Msg type, const ByteWriter& payload, ClientId except) {
  for (auto& [pid, p] : peers_)
    if (p.welcomed && p.client != except) queue(p, ch, type, payload);
}

NetworkManager::Peer* NetworkManager::serverPeer() {
  if (isServer_ || peers_.empty()) return nullptr;
  return &peers_.begin()->second;
}

// ------------------------------------------------------------------ receiving

void NetworkManager::runOnServer(std::function<void()> call) { serverCalls_.push_back(std::move(call)); }

void NetworkManager::poll() {
  // The host's own calls reach its server part here, as a client's would.
  auto calls = std::move(serverCalls_);
  serverCalls_.clear();
  for (auto& c : calls)
    if (isServer_) c();
  if (!transport_ || !isListening()) return;
  TransportEvent e;
  int budget = 4096;  // a flood can't stall the frame for ever
  while (budget-- > 0 && isListening() && transport_->poll(e)) {
    switch (e.type) {
      case TransportEvent::Type::Connected: {
        Peer& p = peers_[e.peer];
        p.peer = e.peer;
        p.connectedAt = clock_;
        p.order = ++connections_;
        if (isServer_) {
          admit(p);
          break;
        }
        {
          // Say who we are; the server answers with our client id or a refusal.
          proto::Hello h;
          h.appVersion = appVersion.empty() ? world_.get<AppServices>().version() : appVersion;
          ByteWriter w;
          proto::write(w, h);
          queue(p, Channel::Reliable, Msg::Hello, w);
          flushPackets();
        }
        break;
      }
      case TransportEvent::Type::Disconnected:
        peerGone(e.peer);
        break;
      case TransportEvent::Type::Data: {
        auto it = peers_.find(e.peer);
        if (it != peers_.end()) handleData(it->second, e.channel, e.data);
        break;
      }
    }
  }
  if (!isListening()) return;
  // A transport that can carry nothing more (a relay that died) ends the
  // session on both sides with its reason, rather than leave it waiting.
  if (std::string why = transport_->failure(); !why.empty()) {
    endReason_ = why;
    endSession(true);
    return;
  }
  if (!isServer_ || !transport_) return;
  // Connections that never say hello are closed, their places freed at once.
  std::vector<PeerId> silent;
  for (auto& [pid, p] : peers_)
    if (!p.welcomed && p.strikes >= 0 && clock_ - p.connectedAt > handshakeTimeout) silent.push_back(pid);
  for (PeerId pid : silent) {
    logLimited("A connection sent no hello within " + std::to_string(static_cast<int>(handshakeTimeout)) +
               " s; closing it");
    dropPeer(pid);
  }
}

void NetworkManager::admit(Peer& p) {
  // Connections that have not said hello can't lock players out: a few per
  // address, and the oldest of them gives way whenever the transport is one
  // place from full, so the next connection always finds a place.
  p.address = transport_->peerAddress(p.peer);
  if (!p.address.empty()) {
    int waiting = 0;
    for (auto& [pid, other] : peers_)
      if (pid != p.peer && !other.welcomed && other.address == p.address) ++waiting;
    if (waiting >= kHalfOpenPerAddress) {
      logLimited("Too many connections from " + p.address + " waiting to say hello; closing the newest");
      dropPeer(p.peer);
      return;
    }
  }
  if (slots_ <= 0 || static_cast<int>(peers_.size()) < slots_ - 1) return;
  const Peer* oldest = nullptr;
  for (auto& [pid, other] : peers_) {
    if (other.welcomed || pid == p.peer) continue;
    // Silent ones go before those already being closed (their refusal is on its way).
    const bool before = !oldest || (other.strikes >= 0 && oldest->strikes < 0) ||
                        ((other.strikes >= 0) == (oldest->strikes >= 0) && other.order < oldest->order);
    if (before) oldest = &other;
  }
  if (!oldest) return;
  logLimited("Every place is taken; closing the oldest connection that has not said hello");
  dropPeer(oldest->peer);
}

void NetworkManager::dropPeer(PeerId id) {
  auto it = peers_.find(id);
  if (it == peers_.end() || it->second.welcomed) return;
  transport_->drop(id);
  peers_.erase(it);
}

void NetworkManager::peerGone(PeerId id) {
  auto it = peers_.find(id);
  if (!isServer_ && !connected_ && refused_.empty() && (it == peers_.end() || !it->second.welcomed)) {
    // The connection never came up, or came up and was never let in: either
    // way the host did not answer within the time-out.
    if (it != peers_.end()) peers_.erase(it);
    // A relay that failed on the way says so itself.
    endReason_ = transport_->failure();
    if (!endReason_.empty()) {
      endSession(true);
      return;
    }
    endReason_ = "The game could not reach the host at " + connection.address + ":" + std::to_string(connection.port) +
                 " within " + std::to_string((silenceTimeoutMs + 999) / 1000) + " s";
    world_.log().error(endReason_);
    endSession(true);
    return;
  }
  if (it == peers_.end()) return;
  Peer p = std::move(it->second);
  peers_.erase(it);
  if (!isServer_) {
    if (refused_.empty()) world_.log().info("The connection to the host was lost");
    endReason_ = transport_->failure();
    endSession(true);
    return;
  }
  if (!p.welcomed) return;
  // The leaver's objects go with it.
  for (auto& [oid, ref] : std::map(objects_)) {
    NetworkObject* o = ref.get();
    if (o && o->ownerClientId() == p.client) world_.destroy(&o->gameObject());
  }
  std::erase(clients_, p.client);
  world_.log().info("Client " + std::to_string(p.client) + " left");
  onClientDisconnected.raise(p.client);
}

void NetworkManager::logLimited(const std::string& line) {
  if (loggedProblems_ >= kProblemLogLimit) return;
  if (++loggedProblems_ == kProblemLogLimit) world_.log().warning(line + " (further such lines are not shown)");
  else world_.log().warning(line);
}

void NetworkManager::strike(Peer& p, const std::string& what) {
  ++malformed_;
  logLimited("Dropped a message from " + (p.welcomed ? "client " + std::to_string(p.client) : std::string("a new connection")) +
             ": " + what);
  if (!isServer_ || p.strikes < 0) return;
  if (++p.strikes >= kStrikeLimit) {
    world_.log().warning("Closing the connection of client " + std::to_string(p.client) + ": too many bad messages");
    p.strikes = -1;
    transport_->disconnect(p.peer);
  }
}

void NetworkManager::handleData(Peer& p, Channel ch, std::span<const uint8_t> data) {
  if (data.size() > proto::kMaxPacket) {
    strike(p, "a packet of " + std::to_string(data.size()) + " bytes");
    return;
  }
  bool whole = proto::forEachMessage(data, [&](Msg type, ByteReader r) {
    if (!isListening()) return;
    // Only the transform state may travel unreliably.
    if ((ch == Channel::Unreliable) != (type == Msg::Transform)) {
      strike(p, "a message on the wrong channel");
      return;
    }
    auto raw = take(r, r.remaining());
    receivedByType_[typeIndex(type)] += 1 + (raw.size() < 128 ? 1 : raw.size() < 16384 ? 2 : 3) + raw.size();
    ByteReader body = readerOf(raw);
    if (isServer_) handleServerMessage(p, type, body, raw);
    else handleClientMessage(type, body);
  });
  if (!whole) {
    if (isServer_) {
      auto it = peers_.find(p.peer);
      if (it != peers_.end()) strike(it->second, "a packet cut short");
    } else {
      ++malformed_;
      logLimited("Dropped the rest of a packet from the host: cut short");
    }
  }
}

void NetworkManager::refuse(Peer& p, const std::string& reason) {
  world_.log().info("Refused a player: " + reason);
  ByteWriter w;
  w.text(reason);
  queue(p, Channel::Reliable, Msg::Refuse, w);
  flushPackets();
  p.strikes = -1;
  transport_->disconnect(p.peer);
}

void NetworkManager::handleHello(Peer& p, ByteReader& r) {
  if (p.welcomed || p.strikes < 0) {
    strike(p, "a second hello");
    return;
  }
  proto::Hello h;
  if (!proto::read(r, h)) {
    ++malformed_;
    refuse(p, "Malformed hello: this is not a game client, or a broken one");
    return;
  }
  const std::string mine = appVersion.empty() ? world_.get<AppServices>().version() : appVersion;
  if (h.protocol != proto::kProtocolVersion) {
    refuse(p, "Network protocol " + std::to_string(h.protocol) + " does not match the host's " +
                  std::to_string(proto::kProtocolVersion) + ": update the game");
    return;
  }
  if (h.appVersion != mine) {
    refuse(p, "Game version " + h.appVersion + " does not match the host's " + mine + ": use the same version");
    return;
  }
  if (static_cast<int>(clients_.size()) >= maxPlayers) {
    refuse(p, "The room is full (" + std::to_string(maxPlayers) + " players)");
    return;
  }
  p.client = nextClientId_++;
  p.welcomed = true;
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
  if (playerPrefab.empty() || !isServer_) return;
  if (GameObject* g = world_.instantiate(playerPrefab)) {
    if (auto* no = g->getComponent<NetworkObject>()) no->spawnAsPlayerObject(client);
    else world_.log().error("The player template '" + playerPrefab + "' has no NetworkObject");
  }
}

void NetworkManager::writeSpawn(ByteWriter& w, NetworkObject& o) {
  GameObject& g = o.gameObject();
  w.varU(o.networkObjectId());
  writeU32(w, prefabIdOf(g.templateName()));
  w.varU(o.ownerClientId());
  w.u8(o.isPlayerObject() ? 1 : 0);
  netWrite(w, g.transform().position());
  netWrite(w, g.transform().rotation());
  const auto& vars = o.variables();
  w.varU(vars.size());
  for (NetworkVariableBase* v : vars) v->write(w);
}

void NetworkManager::handleServerMessage(Peer& p, Msg type, ByteReader& r, std::span<const uint8_t> raw) {
  if (type == Msg::Hello) {
    handleHello(p, r);
    return;
  }
  if (!p.welcomed) {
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
        if (other.welcomed && other.client != p.client) queueRaw(other, Channel::Reliable, Msg::Variables, raw);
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
        if (other.welcomed && other.client != p.client) queueRaw(other, Channel::Unreliable, Msg::Transform, relay);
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

void NetworkManager::handleClientMessage(Msg type, ByteReader& r) {
  auto bad = [&](const std::string& what) {
    ++malformed_;
    logLimited("Dropped a message from the host: " + what);
  };
  if (!connected_ && type != Msg::Welcome && type != Msg::Refuse) return bad("a message before the welcome");
  switch (type) {
    case Msg::Welcome: {
      if (connected_) return bad("a second welcome");
      uint64_t id = r.varU();
      uint64_t rate = r.varU(1000, "a tick rate");
      if (!r.ok() || id == kServerClientId || rate == 0) return bad("a malformed welcome");
      localClientId_ = id;
      tickRate_ = static_cast<int>(rate);
      connected_ = true;
      clients_ = {id};
      world_.log().info("Joined as client " + std::to_string(id));
      onClientConnected.raise(id);
      return;
    }
    case Msg::Refuse: {
      if (connected_) return bad("a refusal after the welcome");
      std::string reason = r.text(proto::kMaxReasonText);
      if (!r.ok()) reason = "refused by the host";
      refused_ = reason;
      endReason_ = reason;
      world_.log().error("The host refused to let us in: " + reason);
      endSession(true);
      return;
    }
    case Msg::Spawn:
      clientSpawn(r);
      return;
    case Msg::Despawn: {
      uint64_t id = r.varU();
      NetworkObject* o = r.ok() ? spawnedObject(id) : nullptr;
      if (!o) return bad("a despawn of an object that does not exist");
      o->despawn();
      world_.destroy(&o->gameObject());
      return;
    }
    case Msg::Variables: {
      uint64_t id = r.varU();
      NetworkObject* o = r.ok() ? spawnedObject(id) : nullptr;
      if (!o) return bad("changes to an object that does not exist");
      if (o->isOwner()) return bad("changes to an object this peer owns");
      if (!readVariables(*o, r, true)) return bad("malformed changes");
      return;
    }
    case Msg::Transform: {
      uint64_t id = r.varU();
      NetworkObject* o = r.ok() ? spawnedObject(id) : nullptr;
      if (!o) return;
      NetworkTransform* nt = o->networkTransform();
      if (!nt || nt->hasAuthority()) return bad("a transform of an object this peer moves");
      if (!readState(*o, *nt, r)) return bad("a malformed transform");
      return;
    }
    default:
      return bad("a message of type " + std::to_string(static_cast<int>(type)) + " that the host doesn't send");
  }
}

bool NetworkManager::readVariables(NetworkObject& o, ByteReader& r, bool commit) {
  const auto& vars = o.variables();
  if (vars.empty()) return false;
  uint64_t count = r.varU(vars.size(), "a count of changes");
  std::vector<NetworkVariableBase*> read;
  for (uint64_t i = 0; i < count && r.ok(); ++i) {
    uint64_t slot = r.varU(vars.size() - 1, "a variable slot");
    if (!r.ok() || !vars[slot]->read(r)) {
      r.fail("a value out of range");
      break;
    }
    read.push_back(vars[slot]);
  }
  if (!r.ok() || count == 0) {
    // Nothing of a damaged message is applied.
    for (NetworkVariableBase* v : read) v->discard();
    return false;
  }
  if (commit)
    for (NetworkVariableBase* v : read) v->commit();
  return true;
}

bool NetworkManager::readState(NetworkObject& o, NetworkTransform& nt, ByteReader& r, ByteWriter* relay) {
  NetworkTransform::State st;
  st.tick = r.varU();
  const uint8_t flags = r.u8();
  st.hasPose = (flags & proto::kStateHasPose) != 0;
  st.teleport = (flags & proto::kStateTeleport) != 0;
  if (st.teleport && !st.hasPose) r.fail("a jump without a pose");
  if (st.hasPose) {
    st.position = proto::readPosition(r);
    st.rotation = proto::unpackRotation(readU32(r));
  }
  const uint8_t* afterPose = r.where();
  if (relay && r.ok() && nt.boundOwnerState(st, clock_)) {
    // The same message with the pose the server takes: what follows the pose is kept as it came.
    relay->varU(o.networkObjectId());
    relay->varU(st.tick);
    relay->u8(static_cast<uint8_t>(flags & ~proto::kStateTeleport));
    proto::writePosition(*relay, st.position);
    writeU32(*relay, proto::packRotation(st.rotation));
    relay->bytes(afterPose, r.remaining());
  }
  const unsigned count = flags >> 2;
  const auto& vars = o.variables();
  // Only the owner's values ride with the pose, and only those declared so.
  if (count > 0 && (vars.empty() || o.isOwner())) r.fail("variables this peer may not take");
  std::vector<NetworkVariableBase*> read;
  for (unsigned i = 0; i < count && r.ok(); ++i) {
    const uint64_t slot = r.varU(vars.size() - 1, "a variable slot");
    if (!r.ok()) break;
    if (!vars[slot]->withPose()) r.fail("a variable that does not ride with the pose");
    else if (vars[slot]->read(r)) read.push_back(vars[slot]);
  }
  const bool fresh = r.ok() && nt.applyState(st, clock_);
  // Nothing of a damaged message is applied, nor anything older than what this peer has.
  for (NetworkVariableBase* v : read) {
    if (fresh) v->commit();
    else v->discard();
  }
  return r.ok();
}

void NetworkManager::clientSpawn(ByteReader& r) {
  uint64_t id = r.varU();
  uint32_t prefab = readU32(r);
  uint64_t owner = r.varU();
  uint8_t flags = r.u8();
  Vector3 pos;
  Quaternion rot;
  netRead(r, pos);
  netRead(r, rot);
  if (!r.ok() || flags > 1 || id == 0) {
    ++malformed_;
    return logLimited("Dropped a malformed spawn from the host");
  }
  if (objects_.size() >= kMaxObjects) {
    ++malformed_;
    return logLimited("Dropped a spawn: " + std::to_string(kMaxObjects) + " objects exist already");
  }
  if (spawnedObject(id)) {
    ++malformed_;
    return logLimited("Dropped a spawn of object " + std::to_string(id) + ", which exists already");
  }
  auto it = prefabs_.find(prefab);
  if (it == prefabs_.end()) {
    ++malformed_;
    return logLimited("Dropped a spawn of an unknown template (id " + std::to_string(prefab) + ")");
  }
  float len = rot.x * rot.x + rot.y * rot.y + rot.z * rot.z + rot.w * rot.w;
  if (len < 0.5f || len > 2.0f) rot = Quaternion::identity();
  GameObject* g = world_.instantiate(it->second, pos, rot.normalized());
  if (!g) return;
  NetworkObject* o = g->getComponent<NetworkObject>();
  if (!o) {
    world_.destroyImmediate(g);
    return logLimited("The template '" + it->second + "' has no NetworkObject");
  }
  const auto& vars = o->variables();
  uint64_t count = r.varU();
  bool good = r.ok() && count == vars.size();
  for (size_t i = 0; good && i < vars.size(); ++i) good = vars[i]->read(r);
  if (!good) {
    for (NetworkVariableBase* v : vars) v->discard();
    ++malformed_;
    world_.destroyImmediate(g);
    return logLimited("Dropped a spawn of '" + it->second + "': its state does not fit the template");
  }
  for (NetworkVariableBase* v : vars) v->commit();
  o->spawnReplica(id, owner, flags & 1);
}

// ------------------------------------------------------------------ objects

void NetworkManager::objectSpawned(NetworkObject& o) {
  objects_[o.networkObjectId()] = &o;
  if (!transport_ || !isServer_ || o.isReplica()) return;
  if (!hasNetworkPrefab(o.gameObject().templateName()))
    world_.log().error("'" + o.gameObject().name() + "' was spawned, but its template '" +
                       o.gameObject().templateName() + "' is not a networked template: other peers won't see it");
  ByteWriter w;
  writeSpawn(w, o);
  broadcast(Channel::Reliable, Msg::Spawn, w);
}

void NetworkManager::objectDespawned(NetworkObject& o) {
  auto it = objects_.find(o.networkObjectId());
  if (it == objects_.end() || it->second.get() != &o) return;
  objects_.erase(it);
  if (!transport_ || !isServer_) return;
  ByteWriter w;
  w.varU(o.networkObjectId());
  broadcast(Channel::Reliable, Msg::Despawn, w);
}

void NetworkManager::ownerChanged(NetworkObject&) {
  // Ownership moves only by spawning in this version of the protocol.
}

bool NetworkManager::sendRpc(NetworkObject& o, uint32_t behaviourIndex, uint32_t rpcId, const ByteWriter& args) {
  Peer* s = serverPeer();
  if (!s || !connected_) return false;
  ByteWriter w;
  w.varU(o.networkObjectId());
  w.varU(behaviourIndex);
  w.varU(rpcId);
  append(w, args.data());
  queue(*s, Channel::Reliable, Msg::Rpc, w);
  return true;
}

}  // namespace moto::net
