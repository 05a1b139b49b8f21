#pragma once
// Rate limits by key (a player, an address): a bucket of `burst` tokens that
// refills at `rate` a second; a request takes one or is refused.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <string>
#include <unordered_map>

namespace moto::services {

class TokenBuckets {
 public:
  bool take(const std::string& key, double rate, double burst, int64_t nowMs) {
    std::lock_guard lock(m_);
    auto& b = buckets_[key];
    if (b.lastMs == 0) {
      b.tokens = burst;
    } else {
      b.tokens = std::min(burst, b.tokens + rate * double(nowMs - b.lastMs) / 1000.0);
    }
    b.lastMs = nowMs;
    if (b.tokens < 1) return false;
    b.tokens -= 1;
    if (buckets_.size() > 100000) prune(nowMs);
    return true;
  }

 private:
  void prune(int64_t nowMs) {
    for (auto it = buckets_.begin(); it != buckets_.end();)
      it = nowMs - it->second.lastMs > 60000 ? buckets_.erase(it) : std::next(it);
  }
  struct Bucket {
    double tokens = 0;
    int64_t lastMs = 0;
  };
  std::mutex m_;
  std::unordered_map<std::string, Bucket> buckets_;
};

}  // namespace moto::services
