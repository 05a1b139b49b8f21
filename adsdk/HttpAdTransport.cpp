// The ad server over HTTP (cpp-httplib stays in this file). Its calls block:
// the SDK makes them on its worker threads, and each answers before it returns.
#include <httplib.h>

#include <mutex>
#include <set>

#include "adsdk/AdServerApi.h"
#include "adsdk/AdTransport.h"

namespace moto::ads {

namespace {

// Gives each call its own httplib client and runs it to the end on the calling thread, so `done`
// is called before the method returns. The base address doesn't change after construction; the set
// of active clients and the cancelled flag are shared between threads and are touched only under
// the mutex. The mutex is not held during the request itself, so calls can run side by side and
// cancel() can get in.
class HttpAdTransport : public AdTransport {
 public:
  explicit HttpAdTransport(std::string base) : base_(std::move(base)) {
    while (!base_.empty() && base_.back() == '/') base_.pop_back();
  }

  void fill(const FillRequest& r, float timeout, FillDone done) override {
    Fill out;
    std::string reply;
    TransportStatus st = post(base_, "/ads/v1/fill", api::fillBody(r), timeout, reply);
    if (st.ok()) st = api::readFill(reply, out);
    done(std::move(st), std::move(out));
  }

  void creative(const std::string& url, float timeout, size_t maxBytes, CreativeDone done) override {
    CreativeBytes out;
    TransportStatus st = creativeNow(url, timeout, maxBytes, out);
    done(std::move(st), std::move(out));
  }

  // The status is dropped on purpose: a failed report is neither retried nor passed on.
  void report(const std::string& responseId, AdReportKind kind, float timeout) override {
    std::string reply;
    post(base_, "/ads/v1/events", api::eventBody(responseId, kind), timeout, reply);
  }

  void cancel() override {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    // stop() is called from another thread than the one blocked in the request. The lock keeps
    // each pointer valid meanwhile, because a worker must take it in release() before its client
    // is destroyed.
    for (httplib::Client* c : active_) c->stop();
  }

 private:
  TransportStatus creativeNow(const std::string& url, float timeout, size_t maxBytes, CreativeBytes& out) {
    // A path is fetched from the ad server; a full address replaces both origin and path, so a
    // creative may come from another host.
    std::string origin = base_, path = url;
    if (api::isHttpAddress(url)) api::splitUrl(url, origin, path);
    else if (url.empty() || url[0] != '/') return {AdError::InvalidCreative, "the creative's address '" + url + "' is not usable"};
    auto cli = client(origin, timeout);
    if (!cli) return {AdError::NetworkError, "the ad server's address is not usable"};
    std::string body;
    bool tooBig = false;
    auto res = cli->Get(path.c_str(), [&](const char* data, size_t n) {
      // Checked before appending, so the body never grows past the limit; exactly maxBytes still
      // passes. Returning false makes httplib stop the download.
      if (body.size() + n > maxBytes) {
        tooBig = true;
        return false;
      }
      body.append(data, n);
      return true;
    });
    release(cli.get());
    // Must come before the test of `res`: stopping the download makes the request fail too, and it
    // would be reported as cancelled instead of too large.
    if (tooBig) return api::tooLarge(maxBytes);
    if (!res) return networkError(res.error(), timeout);
    if (res->status != 200) return api::creativeRefusal(res->status);
    out.contentType = res->get_header_value("Content-Type");
    out.bytes.assign(body.begin(), body.end());
    return {};
  }

  std::unique_ptr<httplib::Client> client(const std::string& origin, float timeout) {
    std::lock_guard lock(mutex_);
    // The flag is tested under the same lock that adds the client to the set below. A cancel()
    // therefore either finds the client there and stops it, or comes first and no client is made.
    if (cancelled_) return nullptr;
    std::unique_ptr<httplib::Client> cli;
    try {
      // httplib throws on a scheme it does not speak; this runs on a worker, where that would end the game.
      cli = std::make_unique<httplib::Client>(origin);
    } catch (const std::exception&) {
      return nullptr;
    }
    if (!cli->is_valid()) return nullptr;
    // httplib takes seconds and microseconds apart: 2.5 becomes 2 and 500000.
    const auto whole = static_cast<time_t>(timeout);
    const auto micros = static_cast<time_t>((timeout - static_cast<float>(whole)) * 1e6f);
    cli->set_connection_timeout(whole, micros);
    cli->set_read_timeout(whole, micros);
    cli->set_write_timeout(whole, micros);
    // The client serves one request, so there is no reason to hold the connection open.
    cli->set_keep_alive(false);
    active_.insert(cli.get());
    return cli;
  }
  // Call it once the request has returned and while the client still exists; otherwise the set
  // would keep a dangling pointer for cancel() to use.
  void release(httplib::Client* c) {
    std::lock_guard lock(mutex_);
    active_.erase(c);
  }

  static TransportStatus networkError(httplib::Error e, float timeout) {
    // A broken read or write is grouped with the time-outs, which is why that message says "Timed
    // out or cut off".
    if (e == httplib::Error::Read || e == httplib::Error::Write || e == httplib::Error::ConnectionTimeout)
      return api::timedOut(timeout, httplib::to_string(e));
    if (e == httplib::Error::Canceled) return {AdError::NetworkError, "the request was cancelled"};
    return api::unreachable(httplib::to_string(e));
  }

  TransportStatus post(const std::string& origin, const std::string& path, const std::string& body, float timeout,
                       std::string& reply) {
    auto cli = client(origin, timeout);
    if (!cli) return {AdError::NetworkError, "the ad server's address is not usable"};
    auto res = cli->Post(path.c_str(), body, "application/json");
    release(cli.get());
    // Without a result there is no status to look at, so this test comes first. `reply` is written
    // only for a 2xx answer.
    if (!res) return networkError(res.error(), timeout);
    if (res->status / 100 != 2) return api::refusal(res->status, res->body);
    reply = res->body;
    return {};
  }

  std::string base_;
  std::mutex mutex_;
  std::set<httplib::Client*> active_;
  bool cancelled_ = false;
};

}  // namespace

std::unique_ptr<AdTransport> makeHttpAdTransport(const std::string& baseUrl, std::string& error) {
  // Checked here once, so the client code can count on a base with a scheme and a host.
  if (!api::isHttpAddress(baseUrl)) {
    error = "the ad server's address '" + baseUrl + "' is not an http:// or https:// address";
    return nullptr;
  }
  return std::make_unique<HttpAdTransport>(baseUrl);
}

}  // namespace moto::ads
