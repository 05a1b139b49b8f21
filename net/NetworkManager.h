#pragma once
// The networked-object layer of one World. It starts as host, client or server
// and raises the session events; it raises the network tick at its tick rate
// (30 Hz by default) on the main thread, after the frame's late updates, and
// then sends what changed.
//
// Without a transport the World is the whole session: the local client is
// client 0, which is also the server, and owns every object unless the object
// is given another owner (which is how the other peers' side of a component is
// exercised in tests). With a transport (see Transport.h) the host listens,
// clients connect with a versioned hello, and the server checks every message
// against the client that sent it.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Signal.h"
#include "engine/scene/Object.h"
#include "net/NetworkSettings.h"
#include "net/Protocol.h"
#include "net/Transport.h"
#include "net/Wire.h"

namespace moto {
class World;
class GameObject;
}  // namespace moto

namespace moto::net {

using ClientId = uint64_t;
inline constexpr ClientId kServerClientId = 0;

class NetworkObject;
class NetworkTransform;

struct NetStats {
  uint64_t bytesSent = 0, bytesReceived = 0;          // UDP payload
  uint64_t datagramsSent = 0, datagramsReceived = 0;
  uint64_t malformed = 0;                              // messages dropped as malformed or not allowed
  double busySeconds = 0;                              // spent receiving and sending
  uint64_t ticks = 0;                                  // network ticks while running
  // Message bytes (type, size and payload) by message type (index 0: unknown types), both
  // ways: where the traffic goes.
  std::array<uint64_t, 16> sentByType{}, receivedByType{};
};

class NetworkManager {
 public:
  explicit NetworkManager(World& world);
  ~NetworkManager();
  NetworkManager(const NetworkManager&) = delete;
  NetworkManager& operator=(const NetworkManager&) = delete;

  // Where this World stands in a session.
  enum class SessionState : uint8_t {
    Stopped,
    Host,     // server and client 0
    Server,   // server only
    Joining,  // a client waiting for the server's welcome
    Joined,   // a client the server welcomed
  };

  World& world() const { return world_; }
  ClientId localClientId() const { return localClientId_; }
  SessionState state() const { return state_; }
  bool isServer() const { return state_ == SessionState::Host || state_ == SessionState::Server; }
  bool isClient() const { return state_ == SessionState::Host || state_ == SessionState::Joining || state_ == SessionState::Joined; }
  bool isHost() const { return state_ == SessionState::Host; }
  bool isListening() const { return state_ != SessionState::Stopped; }
  // A client that has been welcomed by the server (a host always is).
  bool isConnectedClient() const { return state_ == SessionState::Host || state_ == SessionState::Joined; }
  // The server: every client in the session, host included. A client: itself.
  const std::vector<ClientId>& connectedClients() const { return clients_; }

  bool startHost();
  bool startServer();
  bool startClient();
  void shutdown();

  Signal<> onServerStarted;
  Signal<bool> onServerStopped;  // wasHost
  Signal<> onClientStarted;
  Signal<bool> onClientStopped;  // wasHost
  Signal<ClientId> onClientConnected;
  Signal<ClientId> onClientDisconnected;

  int tickRate() const { return tickRate_; }
  void setTickRate(int hz) { tickRate_ = hz > 0 ? hz : 1; }
  uint64_t tick() const { return tick_; }
  // Seconds of the World's real time as the layer counts it.
  double time() const { return clock_; }
  // The network tick event; changes are sent right after it.
  Signal<> onTick;

  // --- transport and session settings ---
  // Attaches the transport the next start uses; null: a session of this World alone.
  void setTransport(std::unique_ptr<Transport> t);
  Transport* transport() const { return transport_.get(); }
  // What the next start uses; it checks them and the session keeps that copy
  // (`session()`), so a change while one runs waits for the next.
  NetworkSettings& settings() { return settings_; }
  const NetworkSettings& settings() const { return settings_; }
  // The settings the running (or last) session started with.
  const NetworkSettings& session() const { return session_; }
  // The port the host listens on once started.
  uint16_t listeningPort() const { return transport_ && isServer() ? transport_->port() : 0; }
  // Why the server refused this client (empty when it was not refused).
  const std::string& refusedReason() const { return refused_; }
  // Why the last session ended when it did not end by a peer's choice: a
  // refusal, a host that never answered within the time-out ("could not reach
  // the host"), a transport that failed. Set before the stopped events are
  // raised and kept until the next start; empty when the session was shut
  // down here or the host closed it.
  const std::string& endReason() const { return endReason_; }
  NetStats stats() const;

  // --- networked templates ---
  // Registers a template that the server may spawn; its id is stable across peers.
  void addNetworkPrefab(const std::string& templateName);
  static uint32_t prefabIdOf(const std::string& templateName);
  bool hasNetworkPrefab(const std::string& templateName) const { return prefabs_.count(prefabIdOf(templateName)) != 0; }
  // --- spawned objects ---
  NetworkObject* spawnedObject(uint64_t id) const;
  std::vector<NetworkObject*> spawnedObjects() const;
  // The player object of a client: its most recently spawned one.
  NetworkObject* playerObject(ClientId client) const;

  // For tests and transports: act as this client.
  void setLocalClientId(ClientId id) { localClientId_ = id; }

  // --- used by NetworkObject, NetworkBehaviour and the transform synchroniser ---
  uint64_t allocateObjectId() { return nextObjectId_++; }
  void objectSpawned(NetworkObject& o);
  void objectDespawned(NetworkObject& o);
  void ownerChanged(NetworkObject& o);
  // Client side of a server call: false when it could not be sent.
  bool sendRpc(NetworkObject& o, uint32_t behaviourIndex, uint32_t rpcId, const ByteWriter& args);
  // A server call made on the host: it runs at the start of the next frame.
  void runOnServer(std::function<void()> call);
  // Owner side of the transform synchroniser: queued for this tick.
  void sendTransform(NetworkObject& o, const ByteWriter& payload);

 private:
  // A connection as the server sees it.
  enum class PeerState : uint8_t {
    AwaitingHello,
    Refused,   // never let in; its refusal is on its way and the connection is closing
    Welcomed,
    Closing,   // let in, then dropped for bad messages: closing
  };
  struct Peer {
    PeerId peer = 0;
    ClientId client = 0;
    PeerState state = PeerState::AwaitingHello;
    double connectedAt = 0;
    int strikes = 0;
    bool toldOwnership = false;  // the ownership error is logged once per peer
    uint64_t order = 0;          // connections in the order they came
    std::string address;         // where it comes from, when the transport can tell
    ByteWriter reliable, unreliable;
    bool welcomed() const { return state == PeerState::Welcomed || state == PeerState::Closing; }
    bool closing() const { return state == PeerState::Refused || state == PeerState::Closing; }
  };
  bool begin(bool server, bool client);
  void advance();
  void poll();
  void closeSilentConnections();
  void sendChanges();
  void flushPackets();
  bool startTransport(bool server);
  void handleData(Peer& p, Channel ch, std::span<const uint8_t> data);
  void handleServerMessage(Peer& p, proto::Msg type, ByteReader& r, std::span<const uint8_t> raw);
  void handleClientMessage(proto::Msg type, ByteReader& r);
  void handleHello(Peer& p, ByteReader& r);
  void refuse(Peer& p, const std::string& reason);
  void peerGone(PeerId id);
  void admit(Peer& p);
  void dropPeer(PeerId id);
  void strike(Peer& p, const std::string& what);
  void clientSpawn(ByteReader& r);
  void spawnPlayerObject(ClientId client);
  bool readVariables(NetworkObject& o, ByteReader& r, bool commit);
  // `relay`, on the server: set to the message to pass on when the owner's pose had to be bounded.
  bool readState(NetworkObject& o, NetworkTransform& nt, ByteReader& r, ByteWriter* relay = nullptr);
  void queue(Peer& p, Channel ch, proto::Msg type, const ByteWriter& payload);
  void queueRaw(Peer& p, Channel ch, proto::Msg type, std::span<const uint8_t> payload);
  void broadcast(Channel ch, proto::Msg type, const ByteWriter& payload, ClientId except = UINT64_MAX);
  void writeSpawn(ByteWriter& w, NetworkObject& o);
  Peer* serverPeer();
  void endSession(bool destroyReplicas);
  void logLimited(const std::string& line);

  World& world_;
  int hooks_[2] = {0, 0};
  int tickRate_ = 30;
  double tickClock_ = 0;
  double clock_ = 0;
  uint64_t tick_ = 0;
  ClientId localClientId_ = kServerClientId;
  SessionState state_ = SessionState::Stopped;
  NetworkSettings settings_, session_;
  std::vector<ClientId> clients_;
  std::unique_ptr<Transport> transport_;
  std::map<PeerId, Peer> peers_;
  std::vector<std::function<void()>> serverCalls_;
  ClientId nextClientId_ = 1;
  int slots_ = 0;  // the connections the server's transport holds
  uint64_t connections_ = 0;
  std::string refused_;
  std::string endReason_;
  std::map<uint32_t, std::string> prefabs_;
  std::map<uint64_t, Ref<NetworkObject>> objects_;
  uint64_t nextObjectId_ = 1;
  uint64_t malformed_ = 0;
  double busy_ = 0;
  uint64_t sessionTicks_ = 0;
  std::array<uint64_t, 16> sentByType_{}, receivedByType_{};
  int loggedProblems_ = 0;
};

}  // namespace moto::net
