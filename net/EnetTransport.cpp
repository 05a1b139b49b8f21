// The ENet transport. ENet stays inside this file.
#include <enet/enet.h>
#include <enet/time.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>

#include "net/Transport.h"

namespace moto::net {

namespace {

// ENet's global set-up is process-wide; every transport holds a share of it.
std::mutex gInitMutex;
int gInitCount = 0;

bool acquireEnet() {
  std::lock_guard lock(gInitMutex);
  // A failed start leaves the count at zero, so the next transport tries enet_initialize again.
  if (gInitCount == 0 && enet_initialize() != 0) return false;
  ++gInitCount;
  return true;
}
void releaseEnet() {
  std::lock_guard lock(gInitMutex);
  if (--gInitCount == 0) enet_deinitialize();
}

constexpr size_t kChannels = 2;
// Datagrams of at most this size cross any path without fragmenting.
constexpr uint32_t kMtu = 1200;

class EnetTransport final : public Transport {
 public:
  explicit EnetTransport(std::string bindAddress) : ready_(acquireEnet()), bindAddress_(std::move(bindAddress)) {}
  ~EnetTransport() override {
    close();
    if (ready_) releaseEnet();
  }

  bool listen(const std::string& address, uint16_t port, int maxPeers, std::string& error) override {
    if (!ready_) return fail(error, "the network library could not start");
    close();
    ENetAddress a{};
    a.host = ENET_HOST_ANY;
    a.port = port;
    if (!address.empty() && enet_address_set_host_ip(&a, address.c_str()) != 0)
      return fail(error, "'" + address + "' is not an IP address");
    host_ = enet_host_create(&a, static_cast<size_t>(maxPeers), kChannels, 0, 0);
    if (!host_) return fail(error, "can't listen on " + (address.empty() ? "*" : address) + ":" + std::to_string(port));
    setup();
    return true;
  }

  bool connect(const std::string& address, uint16_t port, std::string& error) override {
    if (!ready_) return fail(error, "the network library could not start");
    close();
    ENetAddress a{};
    if (enet_address_set_host(&a, address.c_str()) != 0) return fail(error, "unknown host '" + address + "'");
    a.port = port;
    ENetAddress local{};
    local.host = ENET_HOST_ANY;
    if (!bindAddress_.empty() && enet_address_set_host_ip(&local, bindAddress_.c_str()) != 0)
      return fail(error, "'" + bindAddress_ + "' is not an IP address");
    host_ = enet_host_create(bindAddress_.empty() ? nullptr : &local, 1, kChannels, 0, 0);
    if (!host_) return fail(error, "can't open a socket");
    setup();
    ENetPeer* p = enet_host_connect(host_, &a, kChannels, 0);
    if (!p) return fail(error, "can't connect to " + address + ":" + std::to_string(port));
    adopt(p);
    return true;
  }

  void send(PeerId id, Channel channel, const std::vector<uint8_t>& data) override {
    auto it = peers_.find(id);
    if (!host_ || it == peers_.end() || data.empty()) return;
    enet_uint32 flags = channel == Channel::Reliable ? ENET_PACKET_FLAG_RELIABLE : 0;
    ENetPacket* packet = enet_packet_create(data.data(), data.size(), flags);
    // ENet owns the packet once it is queued; on failure it is still ours to free.
    if (enet_peer_send(it->second, static_cast<enet_uint8>(channel), packet) != 0) enet_packet_destroy(packet);
  }

  void flush() override {
    if (host_) enet_host_flush(host_);
  }

  bool poll(TransportEvent& out) override {
    if (!host_) return false;
    ENetEvent e;
    while (enet_host_service(host_, &e, 0) > 0) {
      switch (e.type) {
        case ENET_EVENT_TYPE_CONNECT: {
          PeerId id = adopt(e.peer);
          applyTimeout(e.peer);
          out = {TransportEvent::Type::Connected, id, Channel::Reliable, {}};
          return true;
        }
        case ENET_EVENT_TYPE_DISCONNECT: {
          PeerId id = idOf(e.peer);
          forget(id);
          e.peer->data = nullptr;
          out = {TransportEvent::Type::Disconnected, id, Channel::Reliable, {}};
          return true;
        }
        case ENET_EVENT_TYPE_RECEIVE: {
          out.type = TransportEvent::Type::Data;
          out.peer = idOf(e.peer);
          if (out.peer != 0) heardAt_[out.peer] = host_->serviceTime;
          out.channel = e.channelID == 0 ? Channel::Reliable : Channel::Unreliable;
          out.data.assign(e.packet->data, e.packet->data + e.packet->dataLength);
          enet_packet_destroy(e.packet);
          return true;
        }
        default:
          break;
      }
    }
    return expire(out);
  }

  void disconnect(PeerId id) override {
    auto it = peers_.find(id);
    // Packets already queued go out first. The peer stays in peers_ until poll sees its disconnect
    // event.
    if (it != peers_.end()) enet_peer_disconnect_later(it->second, 0);
  }

  void drop(PeerId id) override {
    auto it = peers_.find(id);
    if (it == peers_.end()) return;
    ENetPeer* p = it->second;
    p->data = nullptr;
    enet_peer_disconnect_now(p, 0);
    forget(id);
  }

  std::string peerAddress(PeerId id) const override {
    auto it = peers_.find(id);
    char text[64] = "";
    if (it == peers_.end() || enet_address_get_host_ip(&it->second->address, text, sizeof text) != 0) return {};
    return text;
  }

  void close() override {
    if (!host_) return;
    // Tell the other side now rather than letting it time out.
    for (auto& [id, p] : peers_) enet_peer_disconnect_now(p, 0);
    enet_host_flush(host_);
    sentBase_ += host_->totalSentData;
    receivedBase_ += host_->totalReceivedData;
    sentPacketsBase_ += host_->totalSentPackets;
    receivedPacketsBase_ += host_->totalReceivedPackets;
    enet_host_destroy(host_);
    host_ = nullptr;
    peers_.clear();
    startedAt_.clear();
    heardAt_.clear();
  }

  uint16_t port() const override { return host_ ? host_->address.port : 0; }
  uint64_t bytesSent() const override { return sentBase_ + (host_ ? host_->totalSentData : 0); }
  uint64_t bytesReceived() const override { return receivedBase_ + (host_ ? host_->totalReceivedData : 0); }
  uint64_t datagramsSent() const override { return sentPacketsBase_ + (host_ ? host_->totalSentPackets : 0); }
  uint64_t datagramsReceived() const override {
    return receivedPacketsBase_ + (host_ ? host_->totalReceivedPackets : 0);
  }
  void setTimeoutMs(uint32_t ms) override {
    timeoutMs_ = ms;
    for (auto& [id, p] : peers_) applyTimeout(p);
  }

 private:
  static bool fail(std::string& error, std::string message) {
    error = std::move(message);
    return false;
  }
  void setup() {
    host_->mtu = kMtu;
    // The port actually bound, when 0 was asked for.
    if (host_->address.port == 0) {
      ENetAddress bound{};
      if (enet_socket_get_address(host_->socket, &bound) == 0) host_->address.port = bound.port;
    }
  }
  PeerId adopt(ENetPeer* p) {
    if (p->data) return idOf(p);
    PeerId id = next_++;
    p->data = reinterpret_cast<void*>(static_cast<uintptr_t>(id));
    p->mtu = kMtu;
    peers_[id] = p;
    startedAt_[id] = enet_time_get();
    applyTimeout(p);
    return id;
  }
  void forget(PeerId id) {
    peers_.erase(id);
    startedAt_.erase(id);
    heardAt_.erase(id);
  }
  static PeerId idOf(ENetPeer* p) { return static_cast<PeerId>(reinterpret_cast<uintptr_t>(p->data)); }
  // ENet decides a peer is gone from its resends alone: its limit counts from
  // the oldest unacknowledged reliable command, and the resend interval
  // doubles without bound. Left alone, a vanished peer is noticed 14 to 16 s
  // after its last word, and on a lossy link one unlucky command that misses
  // a few resends drops a peer whose every other packet gets through. So our
  // rule decides: a peer is gone once it has neither acknowledged nor sent
  // anything for the time-out (ENet pings twice a second while nothing else is
  // in flight; riders send their state many times a second), and a connection
  // that has not come up within it has failed. ENet's limit stays only as a
  // far backstop.
  void applyTimeout(ENetPeer* p) const {
    const enet_uint32 backstop = std::max<enet_uint32>(60000, 6 * timeoutMs_);
    enet_peer_timeout(p, 0, backstop, backstop);
  }
  bool expire(TransportEvent& out) {
    const enet_uint32 now = host_->serviceTime ? host_->serviceTime : enet_time_get();
    for (auto& [id, p] : peers_) {
      enet_uint32 since = startedAt_[id];
      if (p->state >= ENET_PEER_STATE_CONNECTED && p->lastReceiveTime != 0 && ENET_TIME_LESS(since, p->lastReceiveTime))
        since = p->lastReceiveTime;
      if (auto heard = heardAt_.find(id); heard != heardAt_.end() && ENET_TIME_LESS(since, heard->second))
        since = heard->second;
      if (ENET_TIME_DIFFERENCE(now, since) < timeoutMs_) continue;
      const PeerId gone = id;
      p->data = nullptr;
      enet_peer_reset(p);
      forget(gone);
      out = {TransportEvent::Type::Disconnected, gone, Channel::Reliable, {}};
      return true;
    }
    return false;
  }

  bool ready_;
  std::string bindAddress_;
  ENetHost* host_ = nullptr;
  std::unordered_map<PeerId, ENetPeer*> peers_;
  std::unordered_map<PeerId, enet_uint32> startedAt_;  // when the connection began (ENet's clock)
  std::unordered_map<PeerId, enet_uint32> heardAt_;    // when its last message arrived
  PeerId next_ = 1;
  uint32_t timeoutMs_ = 10000;
  uint64_t sentBase_ = 0, receivedBase_ = 0, sentPacketsBase_ = 0, receivedPacketsBase_ = 0;
};

}  // namespace

std::unique_ptr<Transport> makeEnetTransport(const std::string& bindAddress) {
  return std::make_unique<EnetTransport>(bindAddress);
}

bool hasUdp() { return true; }

}  // namespace moto::net
