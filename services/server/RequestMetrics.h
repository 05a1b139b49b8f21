#pragma once
// The requests' counts and latency histograms by route, in Prometheus' text
// format for /metrics.
#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace moto::services {

class RequestMetrics {
 public:
  static constexpr std::array<double, 11> kBuckets = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
                                                      0.05,   0.1,   0.25,   0.5,   1.0};
  void record(const std::string& route, int status, double seconds);
  // The request figures, then the lobby and allocation gauges.
  std::string text(int64_t lobbies, int64_t allocations);

 private:
  struct Histogram {
    std::array<uint64_t, kBuckets.size()> counts{};
    uint64_t count = 0;
    double sum = 0;
  };
  std::mutex m_;
  std::map<std::pair<std::string, int>, uint64_t> requests_;
  std::map<std::string, Histogram> latency_;
};

}  // namespace moto::services
