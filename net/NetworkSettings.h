#pragma once
// How a session is set up: where a host listens and a client connects, the
// room's size, the hello and the time-outs. The manager keeps one of these;
// changes take effect at the next start, which checks them once (`problem`)
// and runs the whole session on that checked copy.
#include <cstdint>
#include <optional>
#include <string>

namespace moto::net {

// Where a host listens and a client connects.
struct ConnectionData {
  std::string address = "127.0.0.1";
  uint16_t port = 7777;
  std::string listenAddress;  // empty: the address above
};

struct NetworkSettings {
  ConnectionData connection;
  // Tests and a second copy of the game: listen on this port instead (0: any free port).
  std::optional<uint16_t> listenPortOverride;
  int maxPlayers = 5;              // host included
  std::string appVersion;          // compared in the hello; empty: the build's version
  double handshakeTimeout = 10.0;  // seconds for a connected peer to say hello
  uint32_t silenceTimeoutMs = 10000;
  // Made for every client once it has joined, as its player object (empty: none).
  std::string playerPrefab;

  // What makes these settings unusable for a session, in a few words; empty
  // when they are fine. (Addresses are the transport's to judge: the relay's
  // client goes by its relay data, not by `connection`.)
  std::string problem() const;
};

}  // namespace moto::net
