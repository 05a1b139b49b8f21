#pragma once
// How the SDK talks to its ad server. Each call hands its outcome to `done`,
// exactly once, and gives up after `timeoutSeconds`. On the desktop the SDK
// makes the calls on its own worker threads and the HTTP transport answers
// before the call returns; in the browser the SDK makes them on the main thread
// and the page's fetch answers later, on the main thread too. The HTTP transport
// speaks the ad server's JSON API (adsdk/README.md); tests may put any other
// implementation in its place.
#include <cstdint>
#include <functional>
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
  using FillDone = std::function<void(TransportStatus, Fill)>;
  using CreativeDone = std::function<void(TransportStatus, CreativeBytes)>;
  virtual ~AdTransport() = default;
  virtual void fill(const FillRequest& request, float timeoutSeconds, FillDone done) = 0;
  // `url`: a path on the ad server or an http(s) address; longer than `maxBytes` fails.
  virtual void creative(const std::string& url, float timeoutSeconds, size_t maxBytes, CreativeDone done) = 0;
  // Best effort: nothing waits for its answer.
  virtual void report(const std::string& responseId, AdReportKind kind, float timeoutSeconds) = 0;
  // Ends calls in progress as soon as it can (the SDK is shutting down); a
  // call it ends may drop its `done` unrun.
  virtual void cancel() {}
};

// The ad server at `baseUrl` ("http://127.0.0.1:8080"), over HTTP (the page's
// fetch in the browser build). Null with `error` set when the address is not
// an http(s) address with a host.
std::unique_ptr<AdTransport> makeHttpAdTransport(const std::string& baseUrl, std::string& error);

}  // namespace moto::ads
