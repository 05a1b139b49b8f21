// The ad server carried under /ads/ (ServerConfig::ads).
#include <chrono>
#include <string>

#include "services/server/ServerImpl.h"

namespace moto::services {

void ServicesServer::Impl::adsRoutes() {
  if (!cfg.ads) return;
  // Ads need no sign-in (a player who refused personalised ads is not identified);
  // each address is held to a rate instead.
  auto ads = [this](const char* name) {
    return [this, name](const httplib::Request& req, httplib::Response& res) {
      ConnectionGate::requestRead();
      auto t0 = std::chrono::steady_clock::now();
      if (!buckets.take("ads:" + req.remote_addr, cfg.adRequestsPerSecond, cfg.adBurst, now())) {
        res.status = 429;
        res.set_header("Retry-After", "1");
        res.set_content(errorBody("rate_limited", "too many ad requests; slow down"), "application/json");
      } else {
        HttpReply r = cfg.ads->handle(req.method, req.path, req.body);
        res.status = r.status;
        res.set_content(r.body, r.contentType.c_str());
      }
      metrics.record(name, res.status, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    };
  };
  http->Post("/ads/v1/fill", ads("ads_fill"));
  http->Post("/ads/v1/events", ads("ads_events"));
  http->Get(R"(/ads/v1/creatives/[A-Za-z0-9_-]{1,64}\.png)", ads("ads_creative"));
}

}  // namespace moto::services
