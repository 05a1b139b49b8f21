// The ad server over HTTP (cpp-httplib stays in this file).
#include <httplib.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <set>

#include "adsdk/AdTransport.h"

namespace moto::ads {

namespace {

using nlohmann::json;

bool isHttpAddress(const std::string& url) {
  for (const char* scheme : {"http://", "https://"}) {
    const size_t n = std::char_traits<char>::length(scheme);
    if (url.size() > n && url.compare(0, n, scheme) == 0 && url[n] != '/') return true;
  }
  return false;
}

// "http://host:port/some/path" -> ("http://host:port", "/some/path").
void splitUrl(const std::string& url, std::string& origin, std::string& path) {
  const size_t hostStart = url.find("://") + 3;
  const size_t slash = url.find('/', hostStart);
  origin = slash == std::string::npos ? url : url.substr(0, slash);
  path = slash == std::string::npos ? "/" : url.substr(slash);
}

class HttpAdTransport : public AdTransport {
 public:
  explicit HttpAdTransport(std::string base) : base_(std::move(base)) {
    while (!base_.empty() && base_.back() == '/') base_.pop_back();
  }

  TransportStatus fill(const FillRequest& r, float timeout, Fill& out) override {
    json body = {{"adUnit", r.adUnitId},
                 {"format", formatName(r.format)},
                 {"consent", r.consent == AdConsent::Personalised ? "personalised" : "non_personalised"}};
    if (r.consent == AdConsent::Personalised && !r.playerId.empty()) body["player"] = r.playerId;
    std::string reply;
    TransportStatus st = post(base_, "/ads/v1/fill", body.dump(), timeout, reply);
    if (!st.ok()) return st;
    try {
      const json j = json::parse(reply);
      out = Fill{};
      out.filled = j.value("fill", false);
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

  TransportStatus creative(const std::string& url, float timeout, size_t maxBytes, CreativeBytes& out) override {
    std::string origin = base_, path = url;
    if (isHttpAddress(url)) splitUrl(url, origin, path);
    else if (url.empty() || url[0] != '/') return {AdError::InvalidCreative, "the creative's address '" + url + "' is not usable"};
    auto cli = client(origin, timeout);
    if (!cli) return {AdError::NetworkError, "the ad server's address is not usable"};
    std::string body;
    bool tooBig = false;
    auto res = cli->Get(path.c_str(), [&](const char* data, size_t n) {
      if (body.size() + n > maxBytes) {
        tooBig = true;
        return false;
      }
      body.append(data, n);
      return true;
    });
    release(cli.get());
    if (tooBig) return {AdError::InvalidCreative, "the creative is larger than " + std::to_string(maxBytes) + " bytes"};
    if (!res) return networkError(res.error(), timeout);
    if (res->status != 200) return {AdError::InvalidCreative, "the creative could not be fetched (HTTP " + std::to_string(res->status) + ")"};
    out.contentType = res->get_header_value("Content-Type");
    out.bytes.assign(body.begin(), body.end());
    return {};
  }

  TransportStatus report(const std::string& responseId, AdReportKind kind, float timeout) override {
    std::string reply;
    return post(base_, "/ads/v1/events", json{{"responseId", responseId}, {"kind", reportKindName(kind)}}.dump(),
                timeout, reply);
  }

  void cancel() override {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    for (httplib::Client* c : active_) c->stop();
  }

 private:
  std::unique_ptr<httplib::Client> client(const std::string& origin, float timeout) {
    std::lock_guard lock(mutex_);
    if (cancelled_) return nullptr;
    std::unique_ptr<httplib::Client> cli;
    try {
      // httplib throws on a scheme it does not speak; this runs on a worker, where that would end the game.
      cli = std::make_unique<httplib::Client>(origin);
    } catch (const std::exception&) {
      return nullptr;
    }
    if (!cli->is_valid()) return nullptr;
    const auto whole = static_cast<time_t>(timeout);
    const auto micros = static_cast<time_t>((timeout - static_cast<float>(whole)) * 1e6f);
    cli->set_connection_timeout(whole, micros);
    cli->set_read_timeout(whole, micros);
    cli->set_write_timeout(whole, micros);
    cli->set_keep_alive(false);
    active_.insert(cli.get());
    return cli;
  }
  void release(httplib::Client* c) {
    std::lock_guard lock(mutex_);
    active_.erase(c);
  }

  static TransportStatus networkError(httplib::Error e, float timeout) {
    if (e == httplib::Error::Read || e == httplib::Error::Write || e == httplib::Error::ConnectionTimeout)
      return {AdError::NetworkError, "Timed out or cut off after " + std::to_string(static_cast<int>(timeout + 0.5f)) +
                                         " s waiting for the ad server (" + httplib::to_string(e) + ")"};
    if (e == httplib::Error::Canceled) return {AdError::NetworkError, "the request was cancelled"};
    return {AdError::NetworkError, "the ad server can't be reached (" + httplib::to_string(e) + ")"};
  }

  TransportStatus post(const std::string& origin, const std::string& path, const std::string& body, float timeout,
                       std::string& reply) {
    auto cli = client(origin, timeout);
    if (!cli) return {AdError::NetworkError, "the ad server's address is not usable"};
    auto res = cli->Post(path.c_str(), body, "application/json");
    release(cli.get());
    if (!res) return networkError(res.error(), timeout);
    if (res->status / 100 != 2) {
      std::string why;
      try {
        // {"error": {"code", "message"}} as the services answer; older ad servers sent {"error": text}.
        const json e = json::parse(res->body).at("error");
        why = e.is_object() ? e.value("message", "") : e.is_string() ? e.get<std::string>() : "";
      } catch (...) {
      }
      const int code = res->status / 100 == 4 ? AdError::InvalidRequest : AdError::Internal;
      return {code, "the ad server refused the request (HTTP " + std::to_string(res->status) + (why.empty() ? "" : ": " + why) + ")"};
    }
    reply = res->body;
    return {};
  }

  std::string base_;
  std::mutex mutex_;
  std::set<httplib::Client*> active_;
  bool cancelled_ = false;
};

}  // namespace

const char* reportKindName(AdReportKind k) {
  switch (k) {
    case AdReportKind::Impression: return "impression";
    case AdReportKind::Click: return "click";
    case AdReportKind::Reward: return "reward";
  }
  return "impression";
}

std::unique_ptr<AdTransport> makeHttpAdTransport(const std::string& baseUrl, std::string& error) {
  if (!isHttpAddress(baseUrl)) {
    error = "the ad server's address '" + baseUrl + "' is not an http:// or https:// address";
    return nullptr;
  }
  return std::make_unique<HttpAdTransport>(baseUrl);
}

}  // namespace moto::ads
