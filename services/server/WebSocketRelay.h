#pragma once
// The WebSocket relay: how a browser, which has no UDP, reaches a room. A host
// holds one WebSocket for its whole room; each player holds one to the host.
// The relay only passes messages between a room's host and its players, and
// only to connections the services admitted with the same access tokens and
// allocations as the TURN relay (the admission itself is the caller's, below).
//
// Wire (after the socket opens, everything but the first two messages binary):
//   first message, text: {"accessToken": ..., "allocationId": ...} (the host) or
//                        {"accessToken": ..., "joinCode": ...} (a player);
//   reply, text: {"ok": true, "role": "host"|"client"}, or {"error": {...}} and
//                the socket closes.
//   player <-> relay: [channel u8][payload]
//   host <-> relay:   [1][peer u32 BE][channel u8][payload]  data to or from a player
//                     [2][peer u32 BE]                       relay -> host: the player left;
//                                                            host -> relay: close that player
//                     [3][peer u32 BE]                       relay -> host: a player came
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace moto::services {

// What the services decided about a first message.
struct WsAdmission {
  bool ok = false;
  int status = 0;  // the HTTP status the same refusal has on the HTTP API
  std::string code, message;
  bool host = false;
  std::string allocationId, playerId;
  int64_t epoch = 0;  // the player's session when admitted
  int maxPlayers = 0; // a host's room size (its allocation's maxConnections)
};

struct WebSocketRelayConfig {
  std::string bindAddress = "127.0.0.1";
  int port = 0;  // 0: any free port
  std::string certFile, keyFile;  // both set: wss
  int authDeadlineMs = 10000;     // the first message must come within this
  int recheckMs = 5000;           // admissions are checked again this often
  int idleTimeoutMs = 20000;      // a silent socket (pings unanswered) closes
  size_t maxMessageBytes = 64 * 1024;
  // A leg whose reader is slower than its traffic: unreliable messages are
  // dropped beyond the first, and the socket closes beyond the second.
  size_t softQueueBytes = 256 * 1024;
  size_t maxQueueBytes = 4 * 1024 * 1024;
  int maxConnections = 1024;
  int maxConnectionsPerAddress = 32;
};

class WebSocketRelay {
 public:
  // Both run on a worker of the relay's own, never on its network thread, and
  // may call the store. `admit` gets the first message and the peer's address.
  using Admit = std::function<WsAdmission(const std::string& message, const std::string& address)>;
  using StillAdmitted = std::function<bool(const WsAdmission&)>;

  WebSocketRelay(WebSocketRelayConfig config, Admit admit, StillAdmitted stillAdmitted);
  ~WebSocketRelay();
  WebSocketRelay(const WebSocketRelay&) = delete;
  WebSocketRelay& operator=(const WebSocketRelay&) = delete;

  bool start(std::string& error);
  void stop();
  int port() const;
  bool tls() const;
  // Open sockets and rooms with their host connected, for /metrics.
  size_t connections() const;
  size_t rooms() const;
  // Whether the allocation's host holds its socket here now (any thread).
  bool hostConnected(const std::string& allocationId) const;

  struct Impl;  // the sockets and rooms, inside the .cpp

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace moto::services
