#pragma once
// How the SDK talks to its ad server. Calls block and are made on the SDK's own
// worker threads, never on the main thread; each gives up after `timeoutSeconds`.
// The HTTP transport speaks the ad server's JSON API (adsdk/README.md); tests may
// put any other implementation in its place.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "adsdk/AdTypes.h"

namespace moto::ads {

struct FillRequest {
  std::string adUnitId;
  AdFormat format = AdFormat::Banner;
  AdConsent consent = AdConsent::Unknown;
  // The install's ad identifier; sent only with personalised consent.
  std::string playerId;
};

struct Fill {
  bool filled = false;
  std::string noFillReason;
  std::string responseId;
  std::string creativeId;
  std::string creativeUrl;  // a path on the ad server, or an http(s) address
  int width = 0, height = 0;
  std::string clickUrl;     // empty: the ad has no click-through
  Reward reward;            // rewarded ads
  float closeAfterSeconds = 5;   // full-screen ads: when the close control appears
  float rewardSeconds = 15;      // rewarded ads: the countdown that earns the reward
  float showAfterSeconds = 0;    // full-screen ads: not shown before this long after loading
  int64_t valueMicros = 0;
  std::string source;
};

// Outcome of one call: `error` empty on success, else a one-line reason and an AdError code.
struct TransportStatus {
  int code = AdError::Internal;
  std::string error;
  bool ok() const { return error.empty(); }
};

struct CreativeBytes {
  std::string contentType;
  std::vector<uint8_t> bytes;
};

enum class AdReportKind { Impression, Click, Reward };
const char* reportKindName(AdReportKind k);  // "impression", "click", "reward"

class AdTransport {
 public:
  virtual ~AdTransport() = default;
  virtual TransportStatus fill(const FillRequest& request, float timeoutSeconds, Fill& out) = 0;
  virtual TransportStatus creative(const std::string& url, float timeoutSeconds, size_t maxBytes,
                                   CreativeBytes& out) = 0;
  virtual TransportStatus report(const std::string& responseId, AdReportKind kind, float timeoutSeconds) = 0;
  // Ends calls in progress as soon as it can (the SDK is shutting down).
  virtual void cancel() {}
};

// The ad server at `baseUrl` ("http://127.0.0.1:8080"), over HTTP. Null with
// `error` set when the address is not an http(s) address with a host.
std::unique_ptr<AdTransport> makeHttpAdTransport(const std::string& baseUrl, std::string& error);

}  // namespace moto::ads
