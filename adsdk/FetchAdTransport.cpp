// The ad server over the page's fetch (the browser build's HTTP transport).
// Calls return at once; their answers come later, on the main thread.
#include <memory>
#include <set>

#include "adsdk/AdServerApi.h"
#include "adsdk/AdTransport.h"
#include "engine/platform/BrowserFetch.h"

namespace moto::ads {

namespace {

// Starts each call with send() and does the rest in the callback it passes along, which settles
// the outcome in a fixed order: first the fetch's own failure, then the HTTP status, then the
// content. The callbacks capture what they need by value and use only static helpers, so they
// don't touch the transport's members to build their answer.
class FetchAdTransport : public AdTransport, public std::enable_shared_from_this<FetchAdTransport> {
 public:
  // Paths are appended with their own leading slash, so one left on the base would be doubled.
  explicit FetchAdTransport(std::string base) : base_(std::move(base)) {
    while (!base_.empty() && base_.back() == '/') base_.pop_back();
  }
  ~FetchAdTransport() override { cancel(); }

  void fill(const FillRequest& r, float timeout, FillDone done) override {
    send(post(base_ + "/ads/v1/fill", api::fillBody(r), timeout), [done](browser::FetchReply a, float t) {
      Fill out;
      TransportStatus st = failure(a, t);
      // The body is read as a fill only after a 2xx status; before that it may hold the server's
      // reason for refusing.
      if (st.ok() && a.status / 100 != 2) st = api::refusal(a.status, a.body);
      if (st.ok()) st = api::readFill(a.body, out);
      done(std::move(st), std::move(out));
    });
  }

  void creative(const std::string& url, float timeout, size_t maxBytes, CreativeDone done) override {
    std::string address = url;
    if (!api::isHttpAddress(url)) {
      // What is not a full address must be a path from the root, as it is joined directly to the
      // base. Anything else is answered at once, before this call returns and without a fetch.
      if (url.empty() || url[0] != '/') {
        done({AdError::InvalidCreative, "the creative's address '" + url + "' is not usable"}, {});
        return;
      }
      address = base_ + url;
    }
    browser::FetchRequest q;
    q.url = address;
    q.timeoutMs = static_cast<int>(timeout * 1000);
    q.maxBytes = maxBytes;
    send(q, [done, maxBytes](browser::FetchReply a, float t) {
      CreativeBytes out;
      // TooLarge has to be picked out here, since failure() would report it as an unreachable
      // server.
      TransportStatus st = a.failure == browser::FetchReply::Failure::TooLarge ? api::tooLarge(maxBytes) : failure(a, t);
      // Stricter than fill, which takes any 2xx: a picture counts only with status 200.
      if (st.ok() && a.status != 200) st = api::creativeRefusal(a.status);
      if (st.ok()) {
        out.contentType = a.contentType;
        out.bytes.assign(a.body.begin(), a.body.end());
      }
      done(std::move(st), std::move(out));
    });
  }

  void report(const std::string& responseId, AdReportKind kind, float timeout) override {
    // The answer is ignored whatever it is, so a lost report goes unnoticed by the SDK.
    send(post(base_ + "/ads/v1/events", api::eventBody(responseId, kind), timeout), [](browser::FetchReply, float) {});
  }

  // Final: once the flag is set, send() starts nothing more.
  void cancel() override {
    cancelled_ = true;
    for (int id : inFlight_) browser::cancelFetch(id);
    inFlight_.clear();
  }

 private:
  static browser::FetchRequest post(const std::string& url, const std::string& body, float timeout) {
    browser::FetchRequest q;
    q.method = "POST";
    q.url = url;
    q.hasBody = true;
    q.body = body;
    q.headers.emplace_back("Content-Type", "application/json");
    // The fetch counts in whole milliseconds: 2.5 s becomes 2500, and any smaller fraction is cut
    // off.
    q.timeoutMs = static_cast<int>(timeout * 1000);
    return q;
  }

  static TransportStatus failure(const browser::FetchReply& a, float timeout) {
    using F = browser::FetchReply::Failure;
    if (a.failure == F::Timeout) return api::timedOut(timeout, a.detail);
    if (a.failure != F::None) return api::unreachable(a.detail);
    return {};
  }

  void send(const browser::FetchRequest& q, std::function<void(browser::FetchReply, float)> then) {
    // After cancel() the callback is dropped without being run, as AdTransport allows.
    if (cancelled_) return;
    auto id = std::make_shared<int>(0);
    std::weak_ptr<FetchAdTransport> weak = weak_from_this();
    // Taken back from the request, so a time-out message names the limit that was really set.
    const float timeout = static_cast<float>(q.timeoutMs) / 1000.0f;
    *id = browser::startFetch(q, [weak, id, then, timeout](browser::FetchReply a) {
      if (auto self = weak.lock()) self->inFlight_.erase(*id);
      then(std::move(a), timeout);
    });
    inFlight_.insert(*id);
  }

  std::string base_;
  std::set<int> inFlight_;
  bool cancelled_ = false;
};

}  // namespace

std::unique_ptr<AdTransport> makeHttpAdTransport(const std::string& baseUrl, std::string& error) {
  if (!api::isHttpAddress(baseUrl)) {
    error = "the ad server's address '" + baseUrl + "' is not an http:// or https:// address";
    return nullptr;
  }
  return std::make_unique<FetchAdTransport>(baseUrl);
}

}  // namespace moto::ads
