/*
 * Counts requests and their durations as they finish, and renders the totals on demand. record()
 * and text() take the same mutex, so a scrape sees each request either in all its figures or in
 * none.
 */
#include "services/server/RequestMetrics.h"

#include <sstream>

namespace moto::services {

void RequestMetrics::record(const std::string& route, int status, double seconds) {
  std::lock_guard lock(m_);
  requests_[{route, status}]++;
  auto& h = latency_[route];
  // Buckets are cumulative, as Prometheus expects: 0.003 s raises the eight from 0.005 to 1.0. A
  // request slower than 1 s raises none and shows only in `count`.
  for (size_t i = 0; i < kBuckets.size(); ++i)
    if (seconds <= kBuckets[i]) h.counts[i]++;
  h.count++;
  h.sum += seconds;
}

std::string RequestMetrics::text(int64_t lobbies, int64_t allocations) {
  std::lock_guard lock(m_);
  std::ostringstream o;
  o << "# HELP moto_requests_total HTTP requests by route and status.\n# TYPE moto_requests_total counter\n";
  for (auto& [k, v] : requests_)
    o << "moto_requests_total{route=\"" << k.first << "\",status=\"" << k.second << "\"} " << v << "\n";
  o << "# HELP moto_request_duration_seconds Time to answer a request.\n"
       "# TYPE moto_request_duration_seconds histogram\n";
  for (auto& [route, h] : latency_) {
    for (size_t i = 0; i < kBuckets.size(); ++i)
      o << "moto_request_duration_seconds_bucket{route=\"" << route << "\",le=\"" << kBuckets[i] << "\"} "
        << h.counts[i] << "\n";
    // The +Inf bucket must equal the total, so it is written from `count` and needs no slot in
    // kBuckets.
    o << "moto_request_duration_seconds_bucket{route=\"" << route << "\",le=\"+Inf\"} " << h.count << "\n";
    o << "moto_request_duration_seconds_sum{route=\"" << route << "\"} " << h.sum << "\n";
    o << "moto_request_duration_seconds_count{route=\"" << route << "\"} " << h.count << "\n";
  }
  o << "# HELP moto_lobbies Lobbies listed (heartbeat within the hide time).\n# TYPE moto_lobbies gauge\n"
    << "moto_lobbies " << lobbies << "\n";
  o << "# HELP moto_allocations Live relay allocations.\n# TYPE moto_allocations gauge\n"
    << "moto_allocations " << allocations << "\n";
  return o.str();
}

}  // namespace moto::services
