// Relay allocations: a host takes one on the least loaded relay node that answers,
// says where the relay put it, and players in its lobby join it by code.
#include <algorithm>
#include <cctype>
#include <string>

#include "services/server/Crypto.h"
#include "services/server/ServerImpl.h"

namespace moto::services {

namespace {

// A join code: 6 characters with none that read alike (no 0/O, 1/I/L, no 5/S, 2/Z, 8/B).
constexpr const char* kJoinAlphabet = "ACDEFGHJKMNPQRTUVWXY34679";

std::string newJoinCode() {
  std::string raw = randomBytes(6), code;
  // 25 symbols: a byte's value modulo 25 leans slightly to the first six; a
  // rejection loop keeps every code equally likely.
  for (size_t i = 0; code.size() < 6; ++i) {
    if (i >= raw.size()) {
      raw = randomBytes(6);
      i = 0;
    }
    uint8_t b = uint8_t(raw[i]);
    if (b >= 250) continue;
    code += kJoinAlphabet[b % 25];
  }
  return code;
}

}  // namespace

const RelayNode& ServicesServer::Impl::node(int i) const {
  if (i < 0 || size_t(i) >= cfg.relays.size()) fail(503, "relay_unavailable", "the relay node is no longer served");
  return cfg.relays[size_t(i)];
}

json ServicesServer::Impl::relayJson(const RelayNode& n, const std::string& playerId) const {
  int64_t exp = now() / 1000 + cfg.turnCredentialSeconds;
  // coturn's REST-API form: the user name carries its expiry, the password is
  // its HMAC under the shared secret; coturn checks both without asking us.
  std::string user = std::to_string(exp) + ":" + playerId;
  json relay = {{"host", n.host}, {"port", n.port}, {"protocol", "dtls"}};
  if (!n.fingerprint.empty()) relay["fingerprint"] = n.fingerprint;
  return {{"relay", relay},
          {"credentials", {{"username", user}, {"password", base64Encode(hmacSha1(cfg.turnSecret, user))},
                           {"expires", exp}}}};
}

bool ServicesServer::Impl::allocationLive(const AllocationRow& a) {
  if (a.seenMs < now() - int64_t(cfg.allocationIdleSeconds) * 1000) return false;
  auto owner = store->player(a.ownerId);
  return owner && owner->sessionEpoch == a.ownerEpoch;
}

bool ServicesServer::Impl::inLobbyOf(const std::string& playerId, const std::string& hostId) {
  for (const std::string& lid : store->lobbiesOf(playerId)) {
    auto l = liveLobby(lid);
    if (l && l->hostId == hostId) return true;
  }
  return false;
}

AllocationRow ServicesServer::Impl::ownAllocation(const std::string& id, const Caller& c) {
  auto a = store->allocation(id);
  if (!a || !allocationLive(*a)) fail(404, "allocation_not_found", "the allocation has ended");
  if (a->ownerId != c.playerId) fail(403, "forbidden", "only the allocation's host may do this");
  return *a;
}

void ServicesServer::Impl::relayRoutes() {
  const std::string id = kIdPattern;

  route("POST", "/v1/allocations", "allocation_create", true,
        [this](const httplib::Request& req, httplib::Response& res, const Caller* c) {
          json body = parseBody(req);
          int64_t max = needInt(body, "maxConnections");
          if (max < 1 || max > 100) fail(400, "bad_max_connections", "maxConnections must be 1 to 100");
          if (cfg.relays.empty()) fail(503, "relay_unavailable", "no relay node is configured");
          auto loads = store->nodeLoads();
          // The least loaded node that answers; ties go round-robin so a fresh cluster spreads too.
          size_t start = nextNode++ % cfg.relays.size(), best = cfg.relays.size();
          for (size_t k = 0; k < cfg.relays.size(); ++k) {
            size_t i = (start + k) % cfg.relays.size();
            if (relayUp(int(i)) && (best == cfg.relays.size() || loads[int(i)] < loads[int(best)])) best = i;
          }
          if (best == cfg.relays.size()) fail(503, "relay_unavailable", "no relay node answers now; try again later");
          AllocationRow a;
          a.id = newUuid();
          a.ownerId = c->playerId;
          a.ownerEpoch = c->epoch;
          a.node = int(best);
          a.maxConnections = int(max);
          a.createdMs = a.seenMs = now();
          bool stored = false;
          for (int tries = 0; tries < 16 && !stored; ++tries) {
            a.joinCode = newJoinCode();
            stored = store->insertAllocation(a);
          }
          if (!stored) fail(503, "relay_unavailable", "no free join code; try again");
          json out = relayJson(node(a.node), c->playerId);
          out["allocationId"] = a.id;
          out["joinCode"] = a.joinCode;
          if (webSocketRelay) out["webSocketRelay"] = {{"url", webSocketUrl}};
          out["maxConnections"] = a.maxConnections;
          res.status = 201;
          return out;
        });

  route("GET", "/v1/allocations/" + id + "/joincode", "allocation_joincode", true,
        [this](const httplib::Request& req, httplib::Response&, const Caller* c) {
          auto a = ownAllocation(req.matches[1], *c);
          // The host's liveness check: a room whose relay died is told so.
          if (!relayUp(a.node)) fail(503, "relay_unavailable", "the room's relay node does not answer");
          store->touchAllocation(a.id, now());
          return json{{"joinCode", a.joinCode}};
        });

  route("PUT", "/v1/allocations/" + id + "/relayed", "allocation_relayed", true,
        [this](const httplib::Request& req, httplib::Response& res, const Caller* c) {
          auto a = ownAllocation(req.matches[1], *c);
          json body = parseBody(req);
          std::string host = needString(body, "host");
          int64_t port = needInt(body, "port");
          if (host.size() > 64 || !std::all_of(host.begin(), host.end(), [](char ch) {
                return std::isxdigit(static_cast<unsigned char>(ch)) || ch == '.' || ch == ':';
              }) || host.empty())
            fail(400, "bad_address", "'host' must be an IP address");
          if (port < 1 || port > 65535) fail(400, "bad_address", "'port' must be 1 to 65535");
          store->setRelayedAddress(a.id, host, int(port));
          store->touchAllocation(a.id, now());
          res.status = 204;
          return json();
        });

  route("DELETE", "/v1/allocations/" + id, "allocation_delete", true,
        [this](const httplib::Request& req, httplib::Response& res, const Caller* c) {
          auto a = ownAllocation(req.matches[1], *c);
          store->deleteAllocation(a.id);
          res.status = 204;
          return json();
        });

  route("POST", "/v1/allocations/join", "allocation_join", true,
        [this](const httplib::Request& req, httplib::Response&, const Caller* c) {
          json body = parseBody(req);
          std::string code = needString(body, "joinCode");
          std::transform(code.begin(), code.end(), code.begin(), [](char ch) { return char(std::toupper(ch)); });
          if (code.size() != 6) fail(404, "join_code_not_found", "no live allocation has that join code");
          auto a = store->allocationByCode(code);
          // Only players in a live lobby of the allocation's host: a code seen
          // elsewhere, or guessed, admits no one (and says no more than a wrong one).
          if (!a || !allocationLive(*a) || !inLobbyOf(c->playerId, a->ownerId))
            fail(404, "join_code_not_found", "no live allocation has that join code");
          if (!relayUp(a->node)) fail(503, "relay_unavailable", "the room's relay node does not answer");
          // A host is reached on the DTLS relay at its relayed address, or on
          // the WebSocket relay (a host in a browser has only that one).
          bool onWebSocket = webSocketRelay && webSocketRelay->hostConnected(a->id);
          if (a->relayedHost.empty() && !onWebSocket)
            fail(409, "relay_not_ready", "the host is not on the relay yet; try again");
          json out = relayJson(node(a->node), c->playerId);
          out["allocationId"] = a->id;
          if (!a->relayedHost.empty()) out["hostRelayed"] = {{"host", a->relayedHost}, {"port", a->relayedPort}};
          if (onWebSocket) out["webSocketRelay"] = {{"url", webSocketUrl}};
          return out;
        });
}

}  // namespace moto::services
