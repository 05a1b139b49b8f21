#pragma once
// A hand-driven peer on a real ENet socket, for the checks no game client
// would send: it speaks the wire format message by message, or not at all.
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "net/Protocol.h"
#include "net/Transport.h"

namespace moto::peertest {

struct RawMessage {
  net::proto::Msg type;
  std::vector<uint8_t> body;
};

struct RawPeer {
  // `from`: the loopback address it sends from (empty: any).
  explicit RawPeer(const std::string& from = {}) : t(net::makeEnetTransport(from)) {}
  std::unique_ptr<net::Transport> t;
  net::PeerId peer = 0;
  bool connected = false, disconnected = false;
  std::vector<RawMessage> received;

  // Serves the Worlds (by `step`) while waiting for the connection.
  bool connect(uint16_t port, const std::function<void()>& step) {
    std::string error;
    if (!t->connect("127.0.0.1", port, error)) return false;
    return until(step, [&] { return connected; });
  }
  // Limited by steps, not by time: `done` is tested before each step and once more after the last,
  // so frames = 0 still tests it once.
  bool until(const std::function<void()>& step, const std::function<bool()>& done, int frames = 300) {
    for (int i = 0; i < frames && !done(); ++i) {
      step();
      pump();
    }
    return done();
  }
  void pump() {
    net::TransportEvent e;
    while (t->poll(e)) {
      if (e.type == net::TransportEvent::Type::Connected) connected = true, peer = e.peer;
      else if (e.type == net::TransportEvent::Type::Disconnected) disconnected = true;
      else
        net::proto::forEachMessage(e.data, [&](net::proto::Msg type, net::ByteReader r) {
          // Copied out, since the next poll reuses `e`.
          auto b = net::take(r, r.remaining());
          received.push_back({type, {b.begin(), b.end()}});
        });
    }
  }
  // Sends the bytes unframed, so a test can send a malformed packet.
  void sendRaw(const std::vector<uint8_t>& packet, net::Channel ch = net::Channel::Reliable) {
    t->send(peer, ch, packet);
    t->flush();
  }
  void send(net::proto::Msg type, const net::ByteWriter& payload, net::Channel ch = net::Channel::Reliable) {
    net::ByteWriter packet;
    net::proto::appendMessage(packet, type, payload);
    sendRaw(packet.data(), ch);
  }
  void hello(const std::string& version, uint32_t protocol = net::proto::kProtocolVersion) {
    net::proto::Hello h;
    h.appVersion = version;
    h.protocol = protocol;
    net::ByteWriter w;
    net::proto::write(w, h);
    send(net::proto::Msg::Hello, w);
  }
  // The pointer goes into `received`, so a later pump() that adds messages can invalidate it.
  const RawMessage* first(net::proto::Msg type) const {
    for (auto& m : received)
      if (m.type == type) return &m;
    return nullptr;
  }
  size_t count(net::proto::Msg type) const {
    size_t n = 0;
    for (auto& m : received) n += m.type == type;
    return n;
  }
};

}  // namespace moto::peertest
