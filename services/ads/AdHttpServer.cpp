// AdServer on a cpp-httplib server of its own (cpp-httplib stays in this file).
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "services/ads/AdServer.h"

namespace moto::services {

struct AdHttpServer::Impl {
  AdServer& ads;
  httplib::Server http;
  std::thread thread;
  std::string host;
  int port = 0;
  std::atomic<int> delayMs{0};
  std::atomic<int> creativeGets{0};
  explicit Impl(AdServer& a) : ads(a) {}
};

AdHttpServer::AdHttpServer(AdServer& server) : impl_(std::make_unique<Impl>(server)) {
  Impl* m = impl_.get();
  // One handler serves both GET and POST. The raw pointer stays valid because Impl owns the server
  // that stores the handler.
  auto route = [m](const httplib::Request& req, httplib::Response& res) {
    if (int d = m->delayMs.load()) std::this_thread::sleep_for(std::chrono::milliseconds(d));
    if (req.path == "/healthz") {
      res.set_content("ok\n", "text/plain");
      return;
    }
    if (req.path == "/metrics") {
      res.set_content(m->ads.metrics(), "text/plain; version=0.0.4");
      return;
    }
    // Counted before the reply is known, so requests for creatives that don't exist count too.
    if (req.path.rfind("/ads/v1/creatives/", 0) == 0) ++m->creativeGets;
    HttpReply r = m->ads.handle(req.method, req.path, req.body);
    res.status = r.status;
    res.set_content(r.body, r.contentType.c_str());
  };
  m->http.Get(".*", route);
  m->http.Post(".*", route);
  m->http.set_payload_max_length(16 * 1024);
}

AdHttpServer::~AdHttpServer() { stop(); }

bool AdHttpServer::start(std::string& error, const std::string& bindAddress, int port) {
  Impl& m = *impl_;
  m.host = bindAddress;
  // A failed bind becomes -1 either way, so one check below covers a fixed port and a free one.
  m.port = port == 0 ? m.http.bind_to_any_port(bindAddress.c_str()) : (m.http.bind_to_port(bindAddress.c_str(), port) ? port : -1);
  if (m.port <= 0) {
    error = "can't listen on " + bindAddress + ":" + std::to_string(port);
    return false;
  }
  // The port is bound on the calling thread, so start() can return a failure and port() is right
  // as soon as it returns; this thread runs just the accept loop.
  m.thread = std::thread([&m] { m.http.listen_after_bind(); });
  return true;
}

void AdHttpServer::stop() {
  // Makes stop() harmless when start() failed or never ran, and when the destructor calls it a
  // second time.
  if (!impl_->thread.joinable()) return;
  impl_->http.stop();
  impl_->thread.join();
}

int AdHttpServer::port() const { return impl_->port; }
std::string AdHttpServer::url() const { return "http://" + impl_->host + ":" + std::to_string(impl_->port); }
void AdHttpServer::setDelayMs(int ms) { impl_->delayMs = ms; }
int AdHttpServer::creativeRequests() const { return impl_->creativeGets; }

}  // namespace moto::services
