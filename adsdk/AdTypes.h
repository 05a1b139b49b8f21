#pragma once
// The small values the ad SDK hands around: requests, errors, rewards, paid
// values, response information, banner sizes and positions, and the event type
// the ads raise their callbacks through. All of them are used on the main
// thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Signal.h"

namespace moto::ads {

// What the player chose about ads and their data. No ad is requested while
// nothing is recorded; a refusal gets non-personalised ads and leaves nothing
// about the player on the ad server but aggregate counts.
enum class AdConsent { Unknown, Personalised, NonPersonalised };

struct AdRequest {
  AdConsent consent = AdConsent::Unknown;
  // Maps the game's stored choice (-1 none, 0 accepted, 1 refused).
  static AdRequest fromConsentRecord(int npa);
};

enum class AdFormat { Banner, Interstitial, Rewarded, AppOpen };
const char* formatName(AdFormat f);  // "banner", "interstitial", "rewarded", "app_open"

// Error codes follow the usual mobile ad SDK numbering.
struct AdError {
  enum Code { Internal = 0, InvalidRequest = 1, NetworkError = 2, NoFill = 3, InvalidCreative = 4, NotReady = 5 };
  int code = Internal;
  std::string message;
  int GetCode() const { return code; }
  const std::string& GetMessage() const { return message; }
  std::string ToString() const;  // "No fill (code 3): the ad server has no ad for unit 'x'"
};

struct Reward {
  std::string Type;
  double Amount = 0;
};

// What an impression earned, in micros of the currency.
struct AdValue {
  int64_t Value = 0;
  std::string CurrencyCode = "USD";
};

struct ResponseInfo {
  std::string responseId;
  std::string adUnitId;
  std::string creativeId;
  std::string source;  // the ad server that answered
  std::string ToString() const;
};

// The standard banner is 320x50 density-independent pixels.
struct AdSize {
  int width = 320, height = 50;
  static AdSize Banner() { return {320, 50}; }
};

enum class AdPosition { Top, Bottom, TopLeft, TopRight, BottomLeft, BottomRight, Center };
// "top", "bottom", "top-left", ... ; false for anything else.
bool parseAdPosition(const std::string& name, AdPosition& out);
const char* positionName(AdPosition p);

enum class AppState { Foreground, Background };
const char* appStateName(AppState s);  // "Foreground", "Background"

// A callback list, like the events of the SDKs games are used to: `+=` adds,
// `-=` removes by the id `+=` gave, Invoke calls every callback added before it.
template <class... Args>
class AdEvent {
 public:
  int operator+=(std::function<void(Args...)> f) { return signal_.subscribe(std::move(f)); }
  void operator-=(int id) { signal_.unsubscribe(id); }
  void Invoke(Args... args) const { signal_.raise(args...); }
  size_t count() const { return signal_.size(); }
  void clear() { signal_.clear(); }

 private:
  mutable Signal<Args...> signal_;
};

}  // namespace moto::ads
