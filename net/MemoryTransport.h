#pragma once
// A transport with no socket behind it: the events it gives are the ones
// pushed into it, and what is sent is kept. For driving one peer's layer by
// hand (fuzzing its decoders, replaying recorded packets).
#include <deque>

#include "net/Transport.h"

namespace moto::net {

class MemoryTransport : public Transport {
 public:
  std::deque<TransportEvent> incoming;
  struct Sent {
    PeerId peer;
    Channel channel;
    std::vector<uint8_t> data;
  };
  std::vector<Sent> sent;
  std::vector<PeerId> closed;

  bool listen(const std::string&, uint16_t p, int, std::string&) override {
    port_ = p ? p : 1;
    return true;
  }
  bool connect(const std::string&, uint16_t, std::string&) override { return true; }
  void send(PeerId peer, Channel channel, const std::vector<uint8_t>& data) override {
    bytesSent_ += data.size();
    sent.push_back({peer, channel, data});
  }
  void flush() override {}
  bool poll(TransportEvent& e) override {
    if (incoming.empty()) return false;
    e = std::move(incoming.front());
    incoming.pop_front();
    if (e.type == TransportEvent::Type::Data) bytesReceived_ += e.data.size();
    return true;
  }
  void disconnect(PeerId peer) override {
    closed.push_back(peer);
    incoming.push_back({TransportEvent::Type::Disconnected, peer, Channel::Reliable, {}});
  }
  void close() override { incoming.clear(); }
  uint16_t port() const override { return port_; }
  uint64_t bytesSent() const override { return bytesSent_; }
  uint64_t bytesReceived() const override { return bytesReceived_; }
  uint64_t datagramsSent() const override { return sent.size(); }
  uint64_t datagramsReceived() const override { return 0; }
  void setTimeoutMs(uint32_t) override {}

  void push(TransportEvent::Type type, PeerId peer, Channel ch = Channel::Reliable, std::vector<uint8_t> data = {}) {
    incoming.push_back({type, peer, ch, std::move(data)});
  }

 private:
  uint16_t port_ = 0;
  uint64_t bytesSent_ = 0, bytesReceived_ = 0;
};

}  // namespace moto::net
