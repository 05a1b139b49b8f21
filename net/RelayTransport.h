#pragma once
// The relay transport: the same ENet datagrams as the direct transport, carried
// through the player's TURN allocation on a coturn server over DTLS, so players
// behind NAT can host and join. The host's clients reach it through its relayed
// address; each side allows the relay's own address as peer (all allocations of
// one node share it), and binds a channel per peer.
//
// Inside, ENet talks to loopback sockets that a worker thread forwards through
// the relay; the worker holds the DTLS session and the TURN state, so nothing
// blocks the main thread. Events still come only from poll() on the main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "net/Transport.h"

namespace moto::net {

struct RelaySettings {
  std::string serverHost;  // the coturn node's DTLS address
  uint16_t serverPort = 0;
  std::string username, password;  // TURN credentials (coturn's REST-API form)
  // Certificate check: a pinned "sha-256 AB:CD:..." fingerprint, else the CA file,
  // else the system's CAs with the node's name.
  std::string fingerprint;
  std::string caFile;
  // Client: the host's relayed address.
  std::string peerHost;
  uint16_t peerPort = 0;
  int setupTimeoutMs = 10000;
  // On the main thread, from poll(): the host's relayed address once the relay
  // carries traffic (the host tells it to the services for its clients).
  std::function<void(const std::string& host, uint16_t port)> onRelayReady;
  // On the main thread, from poll(): the relay failed (set-up, refresh, DTLS).
  std::function<void(const std::string& message)> onRelayFailed;
};

std::unique_ptr<Transport> makeRelayTransport(RelaySettings settings);

}  // namespace moto::net
