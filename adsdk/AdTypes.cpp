/*
 * Turns the ad SDK's small values into text and back: error and response lines for logs, format
 * and position names, and the stored consent choice. The functions keep no state. Positions use
 * one table for both directions, so a name and its value can't drift apart.
 */
#include "adsdk/AdTypes.h"

namespace moto::ads {

// Anything but 0 or 1, such as -1, becomes Unknown, so an unexpected record never counts as
// consent.
AdRequest AdRequest::fromConsentRecord(int npa) {
  AdRequest r;
  r.consent = npa == 0 ? AdConsent::Personalised : npa == 1 ? AdConsent::NonPersonalised : AdConsent::Unknown;
  return r;
}

// The HTTP transport sends these strings as the request's "format", so changing one changes what
// the ad server receives.
const char* formatName(AdFormat f) {
  switch (f) {
    case AdFormat::Banner: return "banner";
    case AdFormat::Interstitial: return "interstitial";
    case AdFormat::Rewarded: return "rewarded";
    case AdFormat::AppOpen: return "app_open";
  }
  return "banner";
}

std::string AdError::ToString() const {
  // Indexed by code, so the order must follow AdError::Code; a code outside 0 to 5, say 7, prints
  // as "Error (code 7)".
  static const char* names[] = {"Internal error", "Invalid request", "Network error", "No fill", "Invalid creative",
                                "Not ready"};
  const char* name = code >= 0 && code <= NotReady ? names[code] : "Error";
  return std::string(name) + " (code " + std::to_string(code) + "): " + message;
}

std::string ResponseInfo::ToString() const {
  return "{ResponseId: " + responseId + ", AdUnit: " + adUnitId + ", Creative: " + creativeId + ", Source: " + source + "}";
}

namespace {
struct PositionName {
  AdPosition p;
  const char* name;
};
constexpr PositionName kPositions[] = {{AdPosition::Top, "top"},           {AdPosition::Bottom, "bottom"},
                                       {AdPosition::TopLeft, "top-left"},   {AdPosition::TopRight, "top-right"},
                                       {AdPosition::BottomLeft, "bottom-left"}, {AdPosition::BottomRight, "bottom-right"},
                                       {AdPosition::Center, "center"}};
}  // namespace

// Matches exactly, case included; on failure `out` keeps its earlier value.
bool parseAdPosition(const std::string& name, AdPosition& out) {
  for (const auto& p : kPositions)
    if (name == p.name) {
      out = p.p;
      return true;
    }
  return false;
}

const char* positionName(AdPosition p) {
  for (const auto& q : kPositions)
    if (q.p == p) return q.name;
  return "bottom";
}

const char* appStateName(AppState s) { return s == AppState::Foreground ? "Foreground" : "Background"; }

}  // namespace moto::ads
