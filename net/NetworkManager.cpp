/*
 * Runs a session as host, server or client from two hooks in the frame. The receive hook runs the
 * host's own queued calls and then handles transport events; the send hook advances the tick,
 * gathers what changed and flushes it. Outgoing messages collect in one reliable and one
 * unreliable packet per peer, so nothing queued leaves before a flush or a full packet. Every
 * start goes through begin(), which copies the settings for the session, and endSession() takes it
 * down again. Handlers can end the session or remove objects midway, so loops check isListening()
 * again and walk copies of objects_.
 */
#include "net/NetworkManager.h"

#include <chrono>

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
// Log lines about bad traffic, per World, before the layer goes quiet about it.
constexpr int kProblemLogLimit = 20;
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

// Both hooks capture `this`, so the destructor has to remove them. They run whether or not a
// session does.
NetworkManager::NetworkManager(World& world) : world_(world) {
  hooks_[0] = world_.addPhaseHook(Phase::NetworkReceive, "NetworkManager", [this] {
    BusyTimer t{busy_};
    poll();
  });
  hooks_[1] = world_.addPhaseHook(Phase::NetworkSend, "NetworkManager", [this] {
    BusyTimer t{busy_};
    advance();
  });
}

// Closes the transport without ending the session properly: no stop events are raised and no
// objects are despawned here.
NetworkManager::~NetworkManager() {
  for (int h : hooks_) world_.removePhaseHook(h);
  if (transport_) transport_->close();
}

// Null is accepted: a host or server can then run alone, while startClient() refuses.
void NetworkManager::setTransport(std::unique_ptr<Transport> t) {
  if (isListening()) {
    world_.log().error("The transport can't change while the networked layer runs");
    return;
  }
  transport_ = std::move(t);
}

// The byte and datagram figures belong to the current transport and start over with a new one; the
// others are the manager's own counters.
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

// Registering the same name again changes nothing. When two names hash to one id, the first keeps
// it.
void NetworkManager::addNetworkPrefab(const std::string& name) {
  uint32_t id = prefabIdOf(name);
  auto [it, added] = prefabs_.emplace(id, name);
  if (!added && it->second != name)
    world_.log().error("Networked templates '" + it->second + "' and '" + name + "' share an id: rename one");
}

// Null for an unknown id, and also for an entry whose object has been destroyed.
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

// Searches all objects, so keep the result rather than calling this in a loop. Null when the
// client has no player object.
NetworkObject* NetworkManager::playerObject(ClientId client) const {
  NetworkObject* found = nullptr;
  for (auto& [id, o] : objects_)
    if (o && o->isPlayerObject() && o->ownerClientId() == client) found = o.get();
  return found;
}

// ------------------------------------------------------------------ session

bool NetworkManager::startTransport(bool server) {
  std::string error;
  const ConnectionData& connection = session_.connection;
  if (server) {
    const std::string& addr = connection.listenAddress.empty() ? connection.address : connection.listenAddress;
    uint16_t port = session_.listenPortOverride.value_or(connection.port);
    // With a room of 5 players the transport holds 13 connections.
    slots_ = session_.maxPlayers + kSpareSlots;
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
  transport_->setTimeoutMs(session_.silenceTimeoutMs);
  return true;
}

// The checks every start makes before it touches the transport.
bool NetworkManager::begin(bool server, bool client) {
  if (isListening()) {
    world_.log().error("The networked layer is already running");
    return false;
  }
  endReason_.clear();
  // Only a joining client needs a transport; a host or server without one plays alone.
  if (!server && !transport_) {
    world_.log().error("No server to connect to: the networked layer has no transport");
    return false;
  }
  if (std::string why = settings_.problem(); !why.empty()) {
    world_.log().error("Can't " + std::string(server ? (client ? "host" : "serve") : "join") + ": " + why);
    return false;
  }
  // Later changes to settings() wait for the next start. The copy must precede startTransport(),
  // which reads its address, port and time-out from session_.
  session_ = settings_;
  return !transport_ || startTransport(server);
}

// The state is complete before any event is raised, so handlers see a running host. The host
// counts as a connected client from the start and needs no welcome; its player object is spawned
// last, after the handlers have run.
bool NetworkManager::startHost() {
  if (!begin(true, true)) return false;
  localClientId_ = kServerClientId;
  state_ = SessionState::Host;
  clients_ = {kServerClientId};
  refused_.clear();
  onServerStarted.raise();
  onClientConnected.raise(kServerClientId);
  onClientStarted.raise();
  spawnPlayerObject(kServerClientId);
  return true;
}

bool NetworkManager::startServer() {
  if (!begin(true, false)) return false;
  localClientId_ = kServerClientId;
  state_ = SessionState::Server;
  clients_.clear();
  onServerStarted.raise();
  return true;
}

// Success means only that the attempt has begun. The client stays in Joining, without an id of its
// own, until the host's welcome arrives in handleClientMessage().
bool NetworkManager::startClient() {
  if (!begin(false, true)) return false;
  state_ = SessionState::Joining;
  refused_.clear();
  clients_.clear();
  onClientStarted.raise();
  return true;
}

// A deliberate stop has no reason to report. If the session had already ended, the reason for that
// stays readable.
void NetworkManager::shutdown() {
  if (isListening()) endReason_.clear();
  endSession(true);
}

// The only way down for a running session; a second call does nothing. The roles are noted first
// because the state is reset long before the closing events need them.
void NetworkManager::endSession(bool destroyReplicas) {
  if (!isListening()) return;
  const bool wasHost = isHost();
  const bool wasServer = isServer(), wasClient = isClient();
  const ClientId me = localClientId_;
  const bool wasConnected = isConnectedClient();
  if (transport_) {
    // Sends what is still queued, such as a last reliable message, while the connections are open.
    flushPackets();
    transport_->close();
  }
  // With no peers left, the despawns below are not broadcast to anyone.
  peers_.clear();
  serverCalls_.clear();
  state_ = SessionState::Stopped;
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
  // The events come last, when everything is cleared. A client that was refused while joining gets
  // onClientStopped but no onClientDisconnected, as it was never connected.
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
  // The small slack absorbs rounding, so two frames of 1/60 s make one tick at 30 per second.
  while (tickClock_ + 1e-9 >= period && ticks < 8) {  // a stall does not flood the tick
    tickClock_ -= period;
    ++tick_;
    ++ticks;
    onTick.raise();
    // A handler of onTick may have ended the session, so this is asked after each tick.
    if (isListening()) {
      ++sessionTicks_;
      sendChanges();
    }
  }
  // Drops the backlog left after eight ticks: at 30 per second, a stall of 1 s gives 8 ticks
  // (about 0.27 s) and the other 0.73 s is forgotten.
  if (tickClock_ > period) tickClock_ = 0;
  // All ticks of a frame share one flush; in a frame without a tick, queued messages wait.
  if (transport_ && isListening() && ticks > 0) flushPackets();
}

// Sends each object's changes along two paths: ordinary variables reliably, and the pose with its
// riding variables unreliably. Only variables of objects this peer owns, and poses it has
// authority over, are sent.
void NetworkManager::sendChanges() {
  if (!transport_) {
    // Nobody listens, so the changes are only marked as handled.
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
    // An unreliable packet can be lost, so at this interval the riding variables are sent again
    // even when unchanged.
    const bool refresh = carrier && clock_ - nt->poseVariablesSentAt >= nt->keepAliveInterval;
    ByteWriter reliable, withPose;
    uint64_t reliableCount = 0;
    unsigned poseCount = 0, poseSlots = 0;
    if (o->isOwner()) {
      const auto& vars = o->variables();
      for (size_t i = 0; i < vars.size(); ++i) {
        NetworkVariableBase* v = vars[i];
        // `poseSlots` counts the candidates, not the ones sent, so the same variables ride on
        // every tick. Those beyond the limit take the reliable path below.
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
      if (isServer()) broadcast(Channel::Reliable, Msg::Variables, w);
      else if (Peer* s = serverPeer()) queue(*s, Channel::Reliable, Msg::Variables, w);
    }
    if (!nt) continue;
    if (refresh) nt->poseVariablesSentAt = clock_;
    NetworkTransform::State st;
    const bool pose = nt->takePose(st, clock_);
    // Riding variables can go without a pose; with neither, there is no message.
    if (!pose && poseCount == 0) continue;
    ByteWriter w;
    w.varU(id);
    w.varU(tick_);
    // The count sits above the two flag bits: two variables add 2 << 2 = 8. readState() takes it
    // apart again.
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
  if (isServer()) broadcast(Channel::Unreliable, Msg::Transform, payload);
  else if (Peer* s = serverPeer()) queue(*s, Channel::Unreliable, Msg::Transform, payload);
}

// Needs a transport; callers check for one. Empty packets are skipped, and each is cleared after
// sending so that nothing goes out twice.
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

// Appends one message as type byte, length and payload, the framing that handleData() walks
// through.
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
  // Peers not yet welcomed are skipped, since a client drops whatever comes before its welcome.
  for (auto& [pid, p] : peers_)
    if (p.welcomed() && p.client != except) queue(p, ch, type, payload);
}

// A client's one connection is its host. Null on a server, and on a client whose connection isn't
// up yet.
NetworkManager::Peer* NetworkManager::serverPeer() {
  if (isServer() || peers_.empty()) return nullptr;
  return &peers_.begin()->second;
}

// ------------------------------------------------------------------ receiving

void NetworkManager::runOnServer(std::function<void()> call) { serverCalls_.push_back(std::move(call)); }

void NetworkManager::poll() {
  // The host's own calls reach its server part here, as a client's would.
  auto calls = std::move(serverCalls_);
  serverCalls_.clear();
  for (auto& c : calls)
    if (isServer()) c();
  if (!transport_ || !isListening()) return;
  TransportEvent e;
  int budget = 4096;  // a flood can't stall the frame for ever
  // An event may end the session, so the loop stops at once then and leaves the remaining events
  // alone.
  while (budget-- > 0 && isListening() && transport_->poll(e)) {
    switch (e.type) {
      case TransportEvent::Type::Connected: {
        Peer& p = peers_[e.peer];
        p.peer = e.peer;
        p.connectedAt = clock_;
        p.order = ++connections_;
        if (isServer()) {
          admit(p);
          break;
        }
        {
          // Say who we are; the server answers with our client id or a refusal.
          proto::Hello h;
          h.appVersion = session_.appVersion.empty() ? world_.get<AppServices>().version() : session_.appVersion;
          ByteWriter w;
          proto::write(w, h);
          queue(p, Channel::Reliable, Msg::Hello, w);
          // The hello goes out now instead of waiting for the next tick.
          flushPackets();
        }
        break;
      }
      case TransportEvent::Type::Disconnected:
        peerGone(e.peer);
        break;
      case TransportEvent::Type::Data: {
        auto it = peers_.find(e.peer);
        // Data from a peer that has already been removed is ignored.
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
  if (isServer()) closeSilentConnections();
}

// Covers three cases: a client that never got in, a client that lost its host, and a server that
// lost a peer. Only the last leaves the session running.
void NetworkManager::peerGone(PeerId id) {
  auto it = peers_.find(id);
  if (state_ == SessionState::Joining && refused_.empty() && (it == peers_.end() || !it->second.welcomed())) {
    // The connection never came up, or came up and was never let in: either
    // way the host did not answer within the time-out.
    if (it != peers_.end()) peers_.erase(it);
    // A relay that failed on the way says so itself.
    endReason_ = transport_->failure();
    if (!endReason_.empty()) {
      endSession(true);
      return;
    }
    const ConnectionData& to = session_.connection;
    // The time-out is rounded up to whole seconds: 5000 ms reads as 5 s and 5200 ms as 6 s.
    endReason_ = "The game could not reach the host at " + to.address + ":" + std::to_string(to.port) + " within " +
                 std::to_string((session_.silenceTimeoutMs + 999) / 1000) + " s";
    world_.log().error(endReason_);
    endSession(true);
    return;
  }
  if (it == peers_.end()) return;
  // The peer is taken out of peers_ before its objects are destroyed, so nothing more is queued
  // for it.
  Peer p = std::move(it->second);
  peers_.erase(it);
  if (!isServer()) {
    if (refused_.empty()) world_.log().info("The connection to the host was lost");
    endReason_ = transport_->failure();
    endSession(true);
    return;
  }
  // A connection that was never let in has no objects and was never announced, so it leaves
  // without an event.
  if (!p.welcomed()) return;
  // The leaver's objects go with it.
  for (auto& [oid, ref] : std::map(objects_)) {
    NetworkObject* o = ref.get();
    if (o && o->ownerClientId() == p.client) world_.destroy(&o->gameObject());
  }
  std::erase(clients_, p.client);
  world_.log().info("Client " + std::to_string(p.client) + " left");
  onClientDisconnected.raise(p.client);
}

// The 20th line carries the note that no more will follow; after that only the counters show bad
// traffic.
void NetworkManager::logLimited(const std::string& line) {
  if (loggedProblems_ >= kProblemLogLimit) return;
  if (++loggedProblems_ == kProblemLogLimit) world_.log().warning(line + " (further such lines are not shown)");
  else world_.log().warning(line);
}

// Splits a packet into messages and hands each to the server or client side.
void NetworkManager::handleData(Peer& p, Channel ch, std::span<const uint8_t> data) {
  if (data.size() > proto::kMaxPacket) {
    strike(p, "a packet of " + std::to_string(data.size()) + " bytes");
    return;
  }
  bool whole = proto::forEachMessage(data, [&](Msg type, ByteReader r) {
    // An earlier message in the same packet may have ended the session; the rest is then skipped.
    if (!isListening()) return;
    // Only the transform state may travel unreliably.
    if ((ch == Channel::Unreliable) != (type == Msg::Transform)) {
      strike(p, "a message on the wrong channel");
      return;
    }
    auto raw = take(r, r.remaining());
    // Rebuilds the size on the wire to match what queueRaw() counts: type byte, length, payload. A
    // payload of 200 bytes needs two length bytes, so it counts as 203.
    receivedByType_[typeIndex(type)] += 1 + (raw.size() < 128 ? 1 : raw.size() < 16384 ? 2 : 3) + raw.size();
    ByteReader body = readerOf(raw);
    if (isServer()) handleServerMessage(p, type, body, raw);
    else handleClientMessage(type, body);
  });
  if (!whole) {
    if (isServer()) {
      auto it = peers_.find(p.peer);
      if (it != peers_.end()) strike(it->second, "a packet cut short");
    } else {
      ++malformed_;
      logLimited("Dropped the rest of a packet from the host: cut short");
    }
  }
}

// The order and types must stay in step with clientSpawn(). All variables are written, changed or
// not, because the receiver has no earlier values to build on.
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

// ------------------------------------------------------------------ objects

void NetworkManager::objectSpawned(NetworkObject& o) {
  // Registered before the return below, so replicas and objects of a session without a transport
  // are found by id too.
  objects_[o.networkObjectId()] = &o;
  if (!transport_ || !isServer() || o.isReplica()) return;
  if (!hasNetworkPrefab(o.gameObject().templateName()))
    world_.log().error("'" + o.gameObject().name() + "' was spawned, but its template '" +
                       o.gameObject().templateName() + "' is not a networked template: other peers won't see it");
  ByteWriter w;
  writeSpawn(w, o);
  broadcast(Channel::Reliable, Msg::Spawn, w);
}

void NetworkManager::objectDespawned(NetworkObject& o) {
  auto it = objects_.find(o.networkObjectId());
  // Acts only if the id still belongs to this object, so a repeated despawn sends no second
  // message and can't remove a successor.
  if (it == objects_.end() || it->second.get() != &o) return;
  objects_.erase(it);
  if (!transport_ || !isServer()) return;
  ByteWriter w;
  w.varU(o.networkObjectId());
  broadcast(Channel::Reliable, Msg::Despawn, w);
}

void NetworkManager::ownerChanged(NetworkObject&) {
  // Ownership moves only by spawning in this version of the protocol.
}

// True means queued, not delivered. False on the server and before the welcome.
bool NetworkManager::sendRpc(NetworkObject& o, uint32_t behaviourIndex, uint32_t rpcId, const ByteWriter& args) {
  Peer* s = serverPeer();
  if (!s || !isConnectedClient()) return false;
  ByteWriter w;
  w.varU(o.networkObjectId());
  w.varU(behaviourIndex);
  w.varU(rpcId);
  // The arguments need no length of their own: they run to the end of the message, whose length is
  // in its framing.
  append(w, args.data());
  queue(*s, Channel::Reliable, Msg::Rpc, w);
  return true;
}

}  // namespace moto::net
