#pragma once
// The networked-object layer of one World. It starts as host, client or server
// and raises the session events; it raises the network tick at its tick rate
// (30 Hz by default) on the main thread, after the frame's late updates.
//
// Until a transport is attached the World is the whole session: the local
// client is client 0, which is also the server, and owns every object unless
// the object is given another owner (which is how the other peers' side of a
// component is exercised in tests).
#include <cstdint>
#include <functional>
#include <vector>

namespace moto {
class World;
}

namespace moto::net {

using ClientId = uint64_t;
inline constexpr ClientId kServerClientId = 0;

template <class... Args>
class Signal {
 public:
  using Fn = std::function<void(Args...)>;
  int subscribe(Fn fn) {
    slots_.push_back({next_, std::move(fn)});
    return next_++;
  }
  void unsubscribe(int id) { std::erase_if(slots_, [id](auto& s) { return s.first == id; }); }
  void raise(Args... args) {
    auto copy = slots_;  // a slot may unsubscribe while it runs
    for (auto& [id, fn] : copy) fn(args...);
  }
  size_t size() const { return slots_.size(); }

 private:
  std::vector<std::pair<int, Fn>> slots_;
  int next_ = 1;
};

class NetworkManager {
 public:
  explicit NetworkManager(World& world);
  ~NetworkManager();
  NetworkManager(const NetworkManager&) = delete;
  NetworkManager& operator=(const NetworkManager&) = delete;

  World& world() const { return world_; }
  ClientId localClientId() const { return localClientId_; }
  bool isServer() const { return isServer_; }
  bool isClient() const { return isClient_; }
  bool isHost() const { return isServer_ && isClient_; }
  bool isListening() const { return isServer_ || isClient_; }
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
  // The network tick event.
  Signal<> onTick;

  // For tests and transports: act as this client.
  void setLocalClientId(ClientId id) { localClientId_ = id; }

 private:
  void advance();
  World& world_;
  int hook_ = 0;
  int tickRate_ = 30;
  double tickClock_ = 0;
  uint64_t tick_ = 0;
  ClientId localClientId_ = kServerClientId;
  bool isServer_ = false, isClient_ = false;
  std::vector<ClientId> clients_;
};

}  // namespace moto::net
