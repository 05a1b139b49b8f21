// /healthz for load balancers and /metrics for Prometheus.
#include <string>
#include <vector>

#include "services/server/ServerImpl.h"

namespace moto::services {

// Both handlers capture this, so the Impl must live as long as the HTTP server can call them.
void ServicesServer::Impl::healthRoutes() {
  http->Get("/healthz", [this](const httplib::Request&, httplib::Response& res) {
    ConnectionGate::requestRead();
    bool ok = store->healthy();
    // A relay that is down is said here but does not fail the check: lobbies
    // and sign-in still work, and every instance shares the same relays, so a
    // load balancer taking them all out would help no one.
    json relays = json::array();
    bool allUp = true;
    // Without a checker this list is empty. The loop therefore runs over the configured relays and
    // tests the index before reading a health entry.
    std::vector<RelayHealth> health = relayChecker ? relayChecker->health() : std::vector<RelayHealth>();
    for (size_t i = 0; i < cfg.relays.size(); ++i) {
      json r = {{"host", cfg.relays[i].host}, {"port", cfg.relays[i].port}, {"up", relayUp(int(i))}};
      // A zero time leaves "checked" out of the answer.
      if (i < health.size() && health[i].checkedMs) r["checked"] = health[i].checkedMs;
      if (i < health.size() && !health[i].problem.empty()) r["problem"] = health[i].problem;
      allUp = allUp && relayUp(int(i));
      relays.push_back(r);
    }
    // Only the store decides the code, and its failure also wins in the status text. With a
    // healthy store and one of two relays down, the answer is 200 with "relay down".
    res.status = ok ? 200 : 503;
    res.set_content(json{{"status", !ok ? "store unavailable" : allUp ? "ok" : "relay down"}, {"relays", relays}}.dump(),
                    "application/json");
  });
  http->Get("/metrics", [this](const httplib::Request&, httplib::Response& res) {
    int64_t lobbies = 0, allocations = 0;
    // A store failure must not cost the whole scrape: the count that threw stays 0 and the other
    // metrics are still served. If only the second call throws, the lobby count is kept.
    try {
      // The cast comes before the multiplication, so the milliseconds are computed in 64 bits and
      // cannot overflow an int.
      lobbies = store->countLobbies(now() - int64_t(cfg.lobbyHideSeconds) * 1000);
      allocations = store->countAllocations();
    } catch (const std::exception&) {
    }
    std::string relayLines =
        "# HELP moto_relay_up Whether the relay node answered its last checks.\n# TYPE moto_relay_up gauge\n";
    std::vector<RelayHealth> health = relayChecker ? relayChecker->health() : std::vector<RelayHealth>();
    for (size_t i = 0; i < cfg.relays.size(); ++i)
      relayLines += "moto_relay_up{relay=\"" + cfg.relays[i].host + ":" + std::to_string(cfg.relays[i].port) + "\"} " +
                    (relayUp(int(i)) ? "1" : "0") + "\n";
    relayLines += "# HELP moto_relay_check_seconds How long the relay node's last check took.\n"
                  "# TYPE moto_relay_check_seconds gauge\n";
    // Runs over the health entries, so without a checker there are no samples here, while
    // moto_relay_up has one per configured relay. Entries pair with cfg.relays by index, so the
    // checker's list must keep that order and be no longer.
    for (size_t i = 0; i < health.size(); ++i)
      relayLines += "moto_relay_check_seconds{relay=\"" + cfg.relays[i].host + ":" +
                    std::to_string(cfg.relays[i].port) + "\"} " + std::to_string(health[i].checkSeconds) + "\n";
    GateCounts g = gate->counts();
    std::string connections =
        "# HELP moto_connections Connections open now.\n# TYPE moto_connections gauge\nmoto_connections " +
        std::to_string(g.open) +
        "\n# HELP moto_connections_refused_total Connections closed unserved, by reason.\n"
        "# TYPE moto_connections_refused_total counter\n"
        "moto_connections_refused_total{reason=\"per_address\"} " + std::to_string(g.refusedPerAddress) +
        "\nmoto_connections_refused_total{reason=\"capacity\"} " + std::to_string(g.refusedCapacity) +
        "\nmoto_connections_refused_total{reason=\"deadline\"} " + std::to_string(g.timedOut) + "\n";
    // Without the WebSocket relay these metrics are absent rather than 0.
    if (webSocketRelay)
      connections += "# HELP moto_websocket_connections WebSocket relay sockets open now.\n"
                     "# TYPE moto_websocket_connections gauge\nmoto_websocket_connections " +
                     std::to_string(webSocketRelay->connections()) +
                     "\n# HELP moto_websocket_rooms Rooms whose host is on the WebSocket relay.\n"
                     "# TYPE moto_websocket_rooms gauge\nmoto_websocket_rooms " +
                     std::to_string(webSocketRelay->rooms()) + "\n";
    // The blocks are joined with no separator, so each must end in a newline to keep one sample
    // per line.
    res.set_content(metrics.text(lobbies, allocations) + relayLines + connections + (cfg.ads ? cfg.ads->metrics() : std::string()),
                    "text/plain; version=0.0.4");
  });
}

}  // namespace moto::services
