#pragma once
// The WebSocket transport: the networked layer's messages through the
// services' WebSocket relay, for players without UDP (a browser page) and for
// hosts that browser players join. The relay admits a host by its access token
// and its allocation, a player by its access token and the allocation's join
// code, as the TURN relay does; the host's one socket carries its whole room.
// A WebSocket is a TCP stream, so both channels arrive in order and whole; an
// unreliable message is dropped rather than queued behind a slow link.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "net/Transport.h"

namespace moto::net {

struct WebSocketSettings {
  std::string url;  // ws://HOST:PORT/PATH or wss://...
  std::string accessToken;
  std::string allocationId;  // a host's
  std::string joinCode;      // a player's
  std::string caFile;        // wss: the authorities that vouch for the relay (empty: the system's)
  int setupTimeoutMs = 10000;
  // On the main thread, from poll(): the host's room is open on the relay,
  // and the relay failed (refused, unreachable, gone).
  std::function<void()> onReady;
  std::function<void(const std::string& message)> onFailed;
};

std::unique_ptr<Transport> makeWebSocketTransport(WebSocketSettings settings);

// A host on several transports at once (the DTLS relay and the WebSocket
// relay): one room, every transport's peers in it. Peer ids carry which
// transport a peer came through; listen() listens on each, and fails only
// when none can.
std::unique_ptr<Transport> makeMultiTransport(std::vector<std::unique_ptr<Transport>> transports);

}  // namespace moto::net
