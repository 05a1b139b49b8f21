/*
 * Turns the SDK's requests into JSON bodies and the ad server's answers into a Fill or a
 * TransportStatus, so that both transports word the same outcome alike. The functions keep no
 * state between calls. A transport builds a body here, sends it, then passes the answer's text, or
 * the way the call failed, to the matching function. An empty error string means success; the
 * codes only sort the failures.
 */
#include "adsdk/AdServerApi.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace moto::ads::api {

using nlohmann::json;

bool isHttpAddress(const std::string& url) {
  for (const char* scheme : {"http://", "https://"}) {
    const size_t n = std::char_traits<char>::length(scheme);
    if (url.size() > n && url.compare(0, n, scheme) == 0 && url[n] != '/') return true;
  }
  return false;
}

// Expects a url that isHttpAddress has accepted, as a missing "://" is not noticed here. The slash
// is searched for after the "://", so its own slashes don't count.
void splitUrl(const std::string& url, std::string& origin, std::string& path) {
  const size_t hostStart = url.find("://") + 3;
  const size_t slash = url.find('/', hostStart);
  origin = slash == std::string::npos ? url : url.substr(0, slash);
  path = slash == std::string::npos ? "/" : url.substr(slash);
}

std::string fillBody(const FillRequest& r) {
  json body = {{"adUnit", r.adUnitId},
               {"format", formatName(r.format)},
               {"consent", r.consent == AdConsent::Personalised ? "personalised" : "non_personalised"}};
  // The identifier leaves the game only with personalised consent; Unknown is sent as
  // non_personalised, without it.
  if (r.consent == AdConsent::Personalised && !r.playerId.empty()) body["player"] = r.playerId;
  return body.dump();
}

// Fields read with at() are compulsory, those read with value() have a default. A missing
// compulsory field or a wrong type throws and ends in the catch, which can leave `out` half
// filled, so check the status before using it.
TransportStatus readFill(const std::string& answer, Fill& out) {
  try {
    const json j = json::parse(answer);
    out = Fill{};
    out.filled = j.value("fill", false);
    // Having no ad is a successful call: the status is ok, `filled` is false and the reason is
    // set.
    if (!out.filled) {
      out.noFillReason = j.value("reason", "no ad to show");
      return {};
    }
    out.responseId = j.at("responseId").get<std::string>();
    const json& c = j.at("creative");
    out.creativeId = c.at("id").get<std::string>();
    out.creativeUrl = c.at("url").get<std::string>();
    out.width = c.at("width").get<int>();
    out.height = c.at("height").get<int>();
    out.clickUrl = j.value("clickUrl", "");
    if (j.contains("reward")) {
      out.reward.Type = j["reward"].value("type", "");
      out.reward.Amount = j["reward"].value("amount", 0.0);
    }
    out.closeAfterSeconds = j.value("closeAfterSeconds", 5.0f);
    out.rewardSeconds = j.value("rewardSeconds", 15.0f);
    out.showAfterSeconds = std::max(0.0f, j.value("showAfterSeconds", 0.0f));
    out.valueMicros = j.value("valueMicros", int64_t{0});
    out.source = j.value("source", "moto-services");
  } catch (const std::exception& e) {
    return {AdError::Internal, std::string("the ad server's answer is not understood: ") + e.what()};
  }
  return {};
}

std::string eventBody(const std::string& responseId, AdReportKind kind) {
  return json{{"responseId", responseId}, {"kind", reportKindName(kind)}}.dump();
}

TransportStatus refusal(int status, const std::string& body) {
  std::string why;
  try {
    // {"error": {"code", "message"}} as the services answer; older ad servers sent {"error": text}.
    const json e = json::parse(body).at("error");
    why = e.is_object() ? e.value("message", "") : e.is_string() ? e.get<std::string>() : "";
  } catch (...) {
  }
  // 404 / 100 is 4, so the request is to blame; 503 gives 5 and becomes Internal.
  const int code = status / 100 == 4 ? AdError::InvalidRequest : AdError::Internal;
  return {code, "the ad server refused the request (HTTP " + std::to_string(status) + (why.empty() ? "" : ": " + why) + ")"};
}

TransportStatus creativeRefusal(int status) {
  return {AdError::InvalidCreative, "the creative could not be fetched (HTTP " + std::to_string(status) + ")"};
}

TransportStatus tooLarge(size_t maxBytes) {
  return {AdError::InvalidCreative, "the creative is larger than " + std::to_string(maxBytes) + " bytes"};
}

TransportStatus timedOut(float timeout, const std::string& detail) {
  // Adding 0.5 before the cast rounds to the nearest second: 9.6 is reported as 10.
  return {AdError::NetworkError, "Timed out or cut off after " + std::to_string(static_cast<int>(timeout + 0.5f)) +
                                     " s waiting for the ad server (" + detail + ")"};
}

TransportStatus unreachable(const std::string& detail) {
  return {AdError::NetworkError, "the ad server can't be reached (" + detail + ")"};
}

}  // namespace moto::ads::api

namespace moto::ads {

const char* reportKindName(AdReportKind k) {
  switch (k) {
    case AdReportKind::Impression: return "impression";
    case AdReportKind::Click: return "click";
    case AdReportKind::Reward: return "reward";
  }
  return "impression";
}

}  // namespace moto::ads
