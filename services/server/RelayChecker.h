#pragma once
// Whether each coturn node answers: every few seconds a DTLS handshake with
// the node (its pinned certificate checked) and a STUN Binding request over
// it. A node that fails twice running is down until it answers again; the
// services hand out no allocation on a node that is down.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "services/server/Server.h"

namespace moto::services {

struct RelayHealth {
  bool up = true;            // until a check says otherwise
  int64_t checkedMs = 0;     // when it was last checked (ms since the epoch); 0: not yet
  double checkSeconds = 0;   // how long that check took
  std::string problem;       // why the last check failed; empty when it passed
};

class RelayChecker {
 public:
  RelayChecker(std::vector<RelayNode> nodes, int intervalMs, int timeoutMs);
  ~RelayChecker();
  RelayChecker(const RelayChecker&) = delete;
  RelayChecker& operator=(const RelayChecker&) = delete;

  bool up(size_t node) const;
  std::vector<RelayHealth> health() const;

  // One check of `node` now: true when it answered a Binding request over DTLS.
  static bool check(const RelayNode& node, int timeoutMs, std::string& problem);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace moto::services
