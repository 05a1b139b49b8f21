#pragma once
// Where the services' connections wait until their request is in: one thread
// watches every connection still sending (epoll), so a client that sends a
// header line every few seconds holds no worker. A connection goes to a worker
// once its headers and body have arrived whole; one that takes longer than the
// request deadline, or comes from an address that already holds its share of
// connections, is answered and closed. A plain HTTP connection that asks to
// stay open comes back here after each answer and waits, holding no worker,
// for its next request under the same deadline.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace moto::services {

struct GateLimits {
  int maxConnections = 1024;   // open at once, all addresses together
  int maxPerAddress = 32;      // open at once from one client address
  int requestDeadlineMs = 10000;  // from the connection's start to its request being read whole
  size_t maxHeaderBytes = 16 * 1024;
  size_t maxBodyBytes = 16 * 1024;
  int workers = 16;
  int maxRequestsPerConnection = 100;  // then it is closed
  // TLS bytes cannot be read here: a TLS connection goes to a worker with its
  // first bytes, and the deadline is kept by shutting it down when it runs out.
  bool tls = false;
};

struct GateCounts {
  int64_t open = 0;
  uint64_t refusedPerAddress = 0, refusedCapacity = 0, timedOut = 0;
};

class ConnectionGate {
 public:
  // `serve` handles one request of a connection whose request is in; `last`
  // says the connection must close after it. It returns true when the
  // connection stays open for another request (the gate waits for it), false
  // when it has closed the socket.
  ConnectionGate(GateLimits limits, std::function<bool(int sock, bool last)> serve);
  ~ConnectionGate();
  ConnectionGate(const ConnectionGate&) = delete;
  ConnectionGate& operator=(const ConnectionGate&) = delete;

  // A connection just accepted. Never blocks.
  void admit(int sock);
  // Closes what waits and ends the threads; connections being served finish first.
  void stop();
  GateCounts counts() const;

  // Said by the request's handler on its worker: the request is read, the
  // deadline no longer applies to it.
  static void requestRead();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace moto::services
