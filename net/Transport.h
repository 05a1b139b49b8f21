#pragma once
// What the networked layer needs from the wire: a server that listens, a
// client that connects, two channels (reliable and ordered; unreliable and
// sequenced, where a late packet is dropped rather than delivered out of
// order), connect and disconnect events, and byte counters. The ENet
// transport is the real one; tests wrap it to lose and delay packets.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace moto::net {

using PeerId = uint32_t;

enum class Channel : uint8_t { Reliable = 0, Unreliable = 1 };

struct TransportEvent {
  enum class Type { Connected, Disconnected, Data } type = Type::Data;
  PeerId peer = 0;
  Channel channel = Channel::Reliable;
  std::vector<uint8_t> data;
};

class Transport {
 public:
  virtual ~Transport() = default;
  // Server: listen on `address` (empty: every local address) and `port` (0: any
  // free port). False with `error` set when the port cannot be had.
  virtual bool listen(const std::string& address, uint16_t port, int maxPeers, std::string& error) = 0;
  // Client: start connecting; the Connected event comes from poll().
  virtual bool connect(const std::string& address, uint16_t port, std::string& error) = 0;
  virtual void send(PeerId peer, Channel channel, const std::vector<uint8_t>& data) = 0;
  // Sends what is queued now (one datagram per peer where it fits).
  virtual void flush() = 0;
  // The next event, if any. Never blocks.
  virtual bool poll(TransportEvent& event) = 0;
  // Closes one peer's connection after sending what is queued for it.
  virtual void disconnect(PeerId peer) = 0;
  // Closes one peer's connection at once, freeing its place; no Disconnected
  // event follows. For connections that never said who they are.
  virtual void drop(PeerId peer) { disconnect(peer); }
  // Where a peer's datagrams come from (its IP address, no port); empty when
  // the transport can't tell (through the relay every peer comes the same way).
  virtual std::string peerAddress(PeerId) const { return {}; }
  virtual void close() = 0;
  // The port bound by listen() (the actual one when 0 was asked for).
  virtual uint16_t port() const = 0;
  // UDP payload bytes and datagrams, both ways, since the transport was made.
  virtual uint64_t bytesSent() const = 0;
  virtual uint64_t bytesReceived() const = 0;
  virtual uint64_t datagramsSent() const = 0;
  virtual uint64_t datagramsReceived() const = 0;
  // A peer silent for this long is disconnected, and a connection that has
  // not come up in this long fails.
  virtual void setTimeoutMs(uint32_t ms) = 0;
  // Why the transport can carry nothing more (a relay that failed); empty
  // while it works.
  virtual std::string failure() const { return {}; }
};

// `bindAddress`: the local address a client sends from (tests playing many
// machines on 127.0.0.0/8); empty: any.
std::unique_ptr<Transport> makeEnetTransport(const std::string& bindAddress = {});

// False in a browser page, which has no UDP: there only the WebSocket relay
// reaches other players.
bool hasUdp();

}  // namespace moto::net
