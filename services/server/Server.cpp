#include "services/server/Server.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include "services/server/ConnectionGate.h"
#include "services/server/Crypto.h"
#include "services/server/RelayChecker.h"
#include "services/server/Validation.h"
#include "services/server/WebSocketRelay.h"

// httplib keeps its handling of one connection private and virtual. The gate
// takes each accepted connection (an override, on the accept loop) and, once
// the request is in, hands it to the library's own handling, named here by its
// exported symbol, since a qualified call to a private member is not allowed.
bool httplibServePlain(httplib::Server* server, socket_t sock) __asm__("_ZN7httplib6Server24process_and_close_socketEi");
bool httplibServeTls(httplib::SSLServer* server, socket_t sock) __asm__("_ZN7httplib9SSLServer24process_and_close_socketEi");

namespace moto::services {

using nlohmann::json;

namespace {

template <class Base>
class GatedServer : public Base {
 public:
  using Base::Base;
  ConnectionGate* gate = nullptr;

 private:
  bool process_and_close_socket(socket_t sock) override {
    gate->admit(sock);
    return true;
  }
};

// Runs each accepted connection's task at once, on the accept loop: the task
// only gives the connection to the gate.
class GateQueue : public httplib::TaskQueue {
 public:
  explicit GateQueue(ConnectionGate& gate) : gate_(gate) {}
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override { gate_.stop(); }

 private:
  ConnectionGate& gate_;
};

// A refusal with an HTTP status, a stable code for programs and a message for people.
struct ApiError {
  int status;
  std::string code;
  std::string message;
};

[[noreturn]] void fail(int status, std::string code, std::string message) {
  throw ApiError{status, std::move(code), std::move(message)};
}

std::string errorBody(const std::string& code, const std::string& message) {
  return json{{"error", {{"code", code}, {"message", message}}}}.dump();
}

struct Caller {
  std::string playerId;
  int64_t epoch = 0;
};

class TokenBuckets {
 public:
  bool take(const std::string& key, double rate, double burst, int64_t nowMs) {
    std::lock_guard lock(m_);
    auto& b = buckets_[key];
    if (b.lastMs == 0) {
      b.tokens = burst;
    } else {
      b.tokens = std::min(burst, b.tokens + rate * double(nowMs - b.lastMs) / 1000.0);
    }
    b.lastMs = nowMs;
    if (b.tokens < 1) return false;
    b.tokens -= 1;
    if (buckets_.size() > 100000) prune(nowMs);
    return true;
  }

 private:
  void prune(int64_t nowMs) {
    for (auto it = buckets_.begin(); it != buckets_.end();)
      it = nowMs - it->second.lastMs > 60000 ? buckets_.erase(it) : std::next(it);
  }
  struct Bucket {
    double tokens = 0;
    int64_t lastMs = 0;
  };
  std::mutex m_;
  std::unordered_map<std::string, Bucket> buckets_;
};

class Metrics {
 public:
  static constexpr std::array<double, 11> kBuckets = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
                                                      0.05,   0.1,   0.25,   0.5,   1.0};
  void record(const std::string& route, int status, double seconds) {
    std::lock_guard lock(m_);
    requests_[{route, status}]++;
    auto& h = latency_[route];
    for (size_t i = 0; i < kBuckets.size(); ++i)
      if (seconds <= kBuckets[i]) h.counts[i]++;
    h.count++;
    h.sum += seconds;
  }
  std::string text(int64_t lobbies, int64_t allocations) {
    std::lock_guard lock(m_);
    std::ostringstream o;
    o << "# HELP moto_requests_total HTTP requests by route and status.\n# TYPE moto_requests_total counter\n";
    for (auto& [k, v] : requests_)
      o << "moto_requests_total{route=\"" << k.first << "\",status=\"" << k.second << "\"} " << v << "\n";
    o << "# HELP moto_request_duration_seconds Time to answer a request.\n"
         "# TYPE moto_request_duration_seconds histogram\n";
    for (auto& [route, h] : latency_) {
      for (size_t i = 0; i < kBuckets.size(); ++i)
        o << "moto_request_duration_seconds_bucket{route=\"" << route << "\",le=\"" << kBuckets[i] << "\"} "
          << h.counts[i] << "\n";
      o << "moto_request_duration_seconds_bucket{route=\"" << route << "\",le=\"+Inf\"} " << h.count << "\n";
      o << "moto_request_duration_seconds_sum{route=\"" << route << "\"} " << h.sum << "\n";
      o << "moto_request_duration_seconds_count{route=\"" << route << "\"} " << h.count << "\n";
    }
    o << "# HELP moto_lobbies Lobbies listed (heartbeat within the hide time).\n# TYPE moto_lobbies gauge\n"
      << "moto_lobbies " << lobbies << "\n";
    o << "# HELP moto_allocations Live relay allocations.\n# TYPE moto_allocations gauge\n"
      << "moto_allocations " << allocations << "\n";
    return o.str();
  }

 private:
  struct Histogram {
    std::array<uint64_t, kBuckets.size()> counts{};
    uint64_t count = 0;
    double sum = 0;
  };
  std::mutex m_;
  std::map<std::pair<std::string, int>, uint64_t> requests_;
  std::map<std::string, Histogram> latency_;
};

json parseBody(const httplib::Request& req) {
  if (req.body.empty()) return json::object();
  json j = json::parse(req.body, nullptr, false);
  if (j.is_discarded()) fail(400, "bad_json", "the body is not valid JSON");
  if (!j.is_object()) fail(400, "bad_request", "the body must be a JSON object");
  return j;
}

std::string needString(const json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) fail(400, "bad_request", std::string("'") + key + "' must be a text");
  return it->get<std::string>();
}

int64_t needInt(const json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number_integer()) fail(400, "bad_request", std::string("'") + key + "' must be a whole number");
  return it->get<int64_t>();
}

bool optBool(const json& j, const char* key, bool def) {
  auto it = j.find(key);
  if (it == j.end()) return def;
  if (!it->is_boolean()) fail(400, "bad_request", std::string("'") + key + "' must be true or false");
  return it->get<bool>();
}

void checkName(const std::string& name) {
  if (!validUtf8(name)) fail(400, "bad_name", "the lobby name is not valid UTF-8");
  size_t n = codePoints(name);
  if (n < 1 || n > 32) fail(400, "bad_name", "the lobby name must have 1 to 32 characters");
  if (hasControl(name)) fail(400, "bad_name", "the lobby name holds control characters");
  // A list of names must not hold one that shows nothing or reads as another.
  if (!hasVisible(name)) fail(400, "bad_name", "the lobby name shows no character");
  if (hasDirectionOverride(name)) fail(400, "bad_name", "the lobby name holds a text-direction override");
}

void checkMaxPlayers(int64_t n) {
  if (n < 1 || n > 100) fail(400, "bad_max_players", "maxPlayers must be 1 to 100");
}

constexpr size_t kMaxDataEntries = 16;
constexpr size_t kMaxDataValueBytes = 512;

// Checks and normalises a data map: {key: {"value": text, "visibility": "public"|"member"}}.
// With `merge`, entries whose value is null are removed from `into`.
void mergeData(const json& in, json& into) {
  if (!in.is_object()) fail(400, "bad_data", "'data' must be an object");
  for (auto& [key, entry] : in.items()) {
    bool keyOk = !key.empty() && key.size() <= 32 &&
                 std::all_of(key.begin(), key.end(), [](char c) {
                   return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
                 });
    if (!keyOk) fail(400, "bad_data", "data keys are 1 to 32 letters, digits, '_', '-' or '.'");
    if (entry.is_null()) {
      into.erase(key);
      continue;
    }
    if (!entry.is_object()) fail(400, "bad_data", "data entry '" + key + "' must be an object");
    std::string value = needString(entry, "value");
    if (!validUtf8(value) || value.size() > kMaxDataValueBytes)
      fail(400, "bad_data", "data entry '" + key + "' must be valid UTF-8 of at most 512 bytes");
    std::string vis = entry.contains("visibility") && entry["visibility"].is_string() ? entry["visibility"].get<std::string>()
                      : entry.contains("visibility") ? std::string("?")
                                                     : std::string("public");
    if (vis != "public" && vis != "member") fail(400, "bad_data", "visibility is 'public' or 'member'");
    into[key] = {{"value", value}, {"visibility", vis}};
  }
  if (into.size() > kMaxDataEntries) fail(400, "bad_data", "a lobby holds at most 16 data entries");
}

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

std::string newUuid() {
  std::string h = randomHex(16);
  h[12] = '4';  // a version-4 identifier
  static const char* variant = "89ab";
  h[16] = variant[uint8_t(randomBytes(1)[0]) & 3];
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
}

}  // namespace

struct ServicesServer::Impl {
  ServerConfig cfg;
  std::unique_ptr<Store> store;
  std::unique_ptr<httplib::Server> http;
  std::unique_ptr<ConnectionGate> gate;
  std::unique_ptr<RelayChecker> relayChecker;  // null: relays are not checked
  std::unique_ptr<WebSocketRelay> webSocketRelay;  // null: none
  std::string webSocketUrl;

  bool relayUp(int node) const { return !relayChecker || relayChecker->up(size_t(node)); }
  std::thread thread;
  std::thread reaper;
  std::mutex reapMutex;
  std::condition_variable reapCv;
  bool stopping = false;
  int boundPort = 0;
  TokenBuckets buckets;
  Metrics metrics;
  std::atomic<size_t> nextNode{0};

  int64_t now() const {
    if (cfg.clock) return cfg.clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  }

  // --- tokens ---
  std::string sign(const std::string& domain, const std::string& payload) const {
    return base64UrlEncode(payload) + "." + base64UrlEncode(hmacSha256(cfg.signingSecret, domain + "\n" + payload));
  }
  std::optional<std::string> verify(const std::string& domain, const std::string& token) const {
    auto dot = token.find('.');
    if (dot == std::string::npos || token.size() > 2048) return std::nullopt;
    auto payload = base64UrlDecode(std::string_view(token).substr(0, dot));
    auto mac = base64UrlDecode(std::string_view(token).substr(dot + 1));
    if (!payload || !mac) return std::nullopt;
    if (!constantTimeEqual(*mac, hmacSha256(cfg.signingSecret, domain + "\n" + *payload))) return std::nullopt;
    return payload;
  }

  std::string accessToken(const PlayerRow& p, int64_t expMs) const {
    return sign("access", p.id + "|" + std::to_string(p.sessionEpoch) + "|" + std::to_string(expMs));
  }

  Caller authenticate(const httplib::Request& req) {
    std::string h = req.get_header_value("Authorization");
    if (h.rfind("Bearer ", 0) != 0) fail(401, "not_signed_in", "sign in first: no access token was given");
    return authenticateToken(h.substr(7));
  }

  Caller authenticateToken(const std::string& token) {
    if (token.empty()) fail(401, "not_signed_in", "sign in first: no access token was given");
    auto payload = verify("access", token);
    if (!payload) fail(401, "invalid_token", "the access token is not valid");
    auto a = payload->find('|'), b = payload->rfind('|');
    if (a == std::string::npos || a == b) fail(401, "invalid_token", "the access token is not valid");
    int64_t exp = std::strtoll(payload->c_str() + b + 1, nullptr, 10);
    if (exp <= now()) fail(401, "token_expired", "the access token has expired; sign in again");
    Caller c{payload->substr(0, a), std::strtoll(payload->c_str() + a + 1, nullptr, 10)};
    // A fresh sign-in ends the earlier session: its access tokens stop here, not when they expire.
    auto p = store->player(c.playerId);
    if (!p || p->sessionEpoch != c.epoch)
      fail(401, "session_ended", "this session ended when the player signed in afresh; sign in again");
    if (!buckets.take("p:" + c.playerId, cfg.playerRequestsPerSecond, cfg.playerBurst, now()))
      fail(429, "rate_limited", "too many requests; slow down");
    return c;
  }

  // --- JSON views ---
  json lobbyJson(const LobbyRow& l, const std::string& viewer) const {
    bool member = std::find(l.members.begin(), l.members.end(), viewer) != l.members.end();
    json data = json::object();
    json stored = json::parse(l.data, nullptr, false);
    if (stored.is_object())
      for (auto& [k, v] : stored.items())
        if (member || v.value("visibility", "public") == "public") data[k] = v;
    json players = json::array();
    for (auto& m : l.members) players.push_back({{"id", m}});
    return {{"id", l.id},
            {"name", l.name},
            {"hostId", l.hostId},
            {"maxPlayers", l.maxPlayers},
            {"availableSlots", l.maxPlayers - l.playerCount},
            {"isPrivate", l.isPrivate},
            {"players", players},
            {"data", data},
            {"created", l.createdMs},
            {"lastUpdated", l.updatedMs}};
  }

  const RelayNode& node(int i) const {
    if (i < 0 || size_t(i) >= cfg.relays.size()) fail(503, "relay_unavailable", "the relay node is no longer served");
    return cfg.relays[size_t(i)];
  }

  json relayJson(const RelayNode& n, const std::string& playerId) const {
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

  // The WebSocket relay's first message: the same token and the same checks
  // as the allocation routes (the owner for a host; for a player, the join
  // code's allocation live and the player in a live lobby of its host).
  WsAdmission admitWebSocket(const std::string& message) {
    WsAdmission out;
    try {
      json body = json::parse(message, nullptr, false);
      if (!body.is_object()) fail(400, "bad_request", "the first message is a JSON object with the access token");
      Caller c = authenticateToken(needString(body, "accessToken"));
      if (body.contains("allocationId")) {
        AllocationRow a = ownAllocation(needString(body, "allocationId"), c);
        out.host = true;
        out.allocationId = a.id;
        out.maxPlayers = a.maxConnections;
      } else {
        std::string code = needString(body, "joinCode");
        std::transform(code.begin(), code.end(), code.begin(), [](char ch) { return char(std::toupper(ch)); });
        auto a = code.size() == 6 ? store->allocationByCode(code) : std::nullopt;
        if (!a || !allocationLive(*a) || !inLobbyOf(c.playerId, a->ownerId))
          fail(404, "join_code_not_found", "no live allocation has that join code");
        out.allocationId = a->id;
      }
      out.ok = true;
      out.playerId = c.playerId;
      out.epoch = c.epoch;
    } catch (const ApiError& e) {
      out.ok = false;
      out.status = e.status;
      out.code = e.code;
      out.message = e.message;
    }
    return out;
  }

  // Checked again while the socket is open: a room whose allocation ended, a
  // session ended by a fresh sign-in, a player no longer in the host's lobby.
  bool stillAdmitted(const WsAdmission& w) {
    auto a = store->allocation(w.allocationId);
    if (!a || !allocationLive(*a)) return false;
    auto p = store->player(w.playerId);
    if (!p || p->sessionEpoch != w.epoch) return false;
    return w.host ? a->ownerId == w.playerId : inLobbyOf(w.playerId, a->ownerId);
  }

  bool allocationLive(const AllocationRow& a) {
    if (a.seenMs < now() - int64_t(cfg.allocationIdleSeconds) * 1000) return false;
    auto owner = store->player(a.ownerId);
    return owner && owner->sessionEpoch == a.ownerEpoch;
  }

  // True when `playerId` is in a live lobby that `hostId` hosts (the host is in its own).
  bool inLobbyOf(const std::string& playerId, const std::string& hostId) {
    for (const std::string& lid : store->lobbiesOf(playerId)) {
      auto l = liveLobby(lid);
      if (l && l->hostId == hostId) return true;
    }
    return false;
  }

  std::optional<LobbyRow> liveLobby(const std::string& id) {
    auto l = store->lobby(id);
    if (!l || l->heartbeatMs < now() - int64_t(cfg.lobbyHideSeconds) * 1000) return std::nullopt;
    return l;
  }

  // --- routes ---
  using Handler = std::function<json(const httplib::Request&, httplib::Response&, const Caller*)>;

  void route(const char* method, const std::string& pattern, const std::string& name, bool auth, Handler h) {
    auto wrapped = [this, name, auth, h](const httplib::Request& req, httplib::Response& res) {
      ConnectionGate::requestRead();
      auto t0 = std::chrono::steady_clock::now();
      try {
        Caller c;
        if (auth) c = authenticate(req);
        json out = h(req, res, auth ? &c : nullptr);
        if (res.status == -1) res.status = 200;
        if (res.status == 204)
          res.body.clear();
        else
          res.set_content(out.dump(), "application/json");
      } catch (const ApiError& e) {
        res.status = e.status;
        if (e.status == 429) res.set_header("Retry-After", "1");
        res.set_content(errorBody(e.code, e.message), "application/json");
      }
      double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      metrics.record(name, res.status, s);
    };
    std::string m = method;
    if (m == "GET") http->Get(pattern, wrapped);
    else if (m == "POST") http->Post(pattern, wrapped);
    else if (m == "PUT") http->Put(pattern, wrapped);
    else if (m == "PATCH") http->Patch(pattern, wrapped);
    else if (m == "DELETE") http->Delete(pattern, wrapped);
  }

  void routes() {
    const std::string id = "([0-9a-f-]{1,64})";

    http->Get("/healthz", [this](const httplib::Request&, httplib::Response& res) {
      ConnectionGate::requestRead();
      bool ok = store->healthy();
      // A relay that is down is said here but does not fail the check: lobbies
      // and sign-in still work, and every instance shares the same relays, so a
      // load balancer taking them all out would help no one.
      json relays = json::array();
      bool allUp = true;
      std::vector<RelayHealth> health = relayChecker ? relayChecker->health() : std::vector<RelayHealth>();
      for (size_t i = 0; i < cfg.relays.size(); ++i) {
        json r = {{"host", cfg.relays[i].host}, {"port", cfg.relays[i].port}, {"up", relayUp(int(i))}};
        if (i < health.size() && health[i].checkedMs) r["checked"] = health[i].checkedMs;
        if (i < health.size() && !health[i].problem.empty()) r["problem"] = health[i].problem;
        allUp = allUp && relayUp(int(i));
        relays.push_back(r);
      }
      res.status = ok ? 200 : 503;
      res.set_content(json{{"status", !ok ? "store unavailable" : allUp ? "ok" : "relay down"}, {"relays", relays}}.dump(),
                      "application/json");
    });
    http->Get("/metrics", [this](const httplib::Request&, httplib::Response& res) {
      int64_t lobbies = 0, allocations = 0;
      try {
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
      res.set_content(metrics.text(lobbies, allocations) + relayLines + connections + (cfg.ads ? cfg.ads->metrics() : std::string()),
                      "text/plain; version=0.0.4");
    });

    if (cfg.ads) {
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

    route("POST", "/v1/auth/anonymous", "auth_anonymous", false,
          [this](const httplib::Request& req, httplib::Response&, const Caller*) {
            if (!buckets.take("ip:" + req.remote_addr, cfg.signInsPerSecond, cfg.signInBurst, now()))
              fail(429, "rate_limited", "too many sign-ins from this address; slow down");
            json body = parseBody(req);
            std::string session;
            std::optional<PlayerRow> p;
            if (body.contains("sessionToken")) {
              session = needString(body, "sessionToken");
              p = store->signInAgain(sha256Hex(session));
              if (!p) fail(401, "invalid_session", "the session token is not known; sign in without it");
            } else {
              session = base64UrlEncode(randomBytes(32));
              // Only the session token's hash is kept: a copy of the store signs nobody in.
              p = store->createPlayer(newUuid(), sha256Hex(session), now());
            }
            int64_t exp = now() + int64_t(cfg.accessTokenSeconds) * 1000;
            return json{{"playerId", p->id},
                        {"sessionToken", session},
                        {"accessToken", accessToken(*p, exp)},
                        {"expiresIn", cfg.accessTokenSeconds}};
          });

    // A new access token for the same session: the player's allocations live on.
    route("POST", "/v1/auth/refresh", "auth_refresh", false,
          [this](const httplib::Request& req, httplib::Response&, const Caller*) {
            if (!buckets.take("ip:" + req.remote_addr, cfg.signInsPerSecond, cfg.signInBurst, now()))
              fail(429, "rate_limited", "too many sign-ins from this address; slow down");
            json body = parseBody(req);
            auto p = store->playerBySession(sha256Hex(needString(body, "sessionToken")));
            if (!p) fail(401, "invalid_session", "the session token is not known; sign in without it");
            int64_t exp = now() + int64_t(cfg.accessTokenSeconds) * 1000;
            return json{{"playerId", p->id}, {"accessToken", accessToken(*p, exp)}, {"expiresIn", cfg.accessTokenSeconds}};
          });

    route("GET", "/v1/players/me/lobbies", "joined_lobbies", true,
          [this](const httplib::Request&, httplib::Response&, const Caller* c) {
            return json{{"lobbies", store->lobbiesOf(c->playerId)}};
          });

    route("POST", "/v1/lobbies", "lobby_create", true,
          [this](const httplib::Request& req, httplib::Response& res, const Caller* c) {
            json body = parseBody(req);
            LobbyRow l;
            l.name = needString(body, "name");
            checkName(l.name);
            int64_t max = needInt(body, "maxPlayers");
            checkMaxPlayers(max);
            l.maxPlayers = int(max);
            l.isPrivate = optBool(body, "isPrivate", false);
            json data = json::object();
            if (body.contains("data")) mergeData(body["data"], data);
            l.data = data.dump();
            if (store->hostedLobbies(c->playerId, now() - int64_t(cfg.lobbyHideSeconds) * 1000) >=
                cfg.maxLobbiesPerPlayer)
              fail(409, "lobby_limit", "this player already hosts as many lobbies as allowed");
            l.id = randomHex(16);
            l.hostId = c->playerId;
            l.createdMs = l.updatedMs = l.heartbeatMs = now();
            l.playerCount = 1;
            l.members = {c->playerId};
            store->insertLobby(l);
            res.status = 201;
            return lobbyJson(l, c->playerId);
          });

    route("POST", "/v1/lobbies/query", "lobby_query", true,
          [this](const httplib::Request& req, httplib::Response&, const Caller* c) { return query(req, *c); });

    route("GET", "/v1/lobbies/" + id, "lobby_get", true,
          [this](const httplib::Request& req, httplib::Response&, const Caller* c) {
            auto l = liveLobby(req.matches[1]);
            if (!l) fail(404, "lobby_not_found", "no such lobby");
            return lobbyJson(*l, c->playerId);
          });

    route("POST", "/v1/lobbies/" + id + "/join", "lobby_join", true,
          [this](const httplib::Request& req, httplib::Response&, const Caller* c) {
            std::string lid = req.matches[1];
            if (!liveLobby(lid)) fail(404, "lobby_not_found", "the lobby is gone");
            switch (store->join(lid, c->playerId, now())) {
              case JoinOutcome::Unknown: fail(404, "lobby_not_found", "the lobby is gone");
              case JoinOutcome::Full: fail(409, "lobby_full", "the lobby is full");
              case JoinOutcome::Joined:
              case JoinOutcome::AlreadyMember: break;
            }
            auto l = store->lobby(lid);
            if (!l) fail(404, "lobby_not_found", "the lobby is gone");
            return lobbyJson(*l, c->playerId);
          });

    route("POST", "/v1/lobbies/" + id + "/heartbeat", "lobby_heartbeat", true,
          [this](const httplib::Request& req, httplib::Response& res, const Caller* c) {
            hostOnly(req.matches[1], *c);
            store->heartbeat(req.matches[1], now());
            res.status = 204;
            return json();
          });

    route("PATCH", "/v1/lobbies/" + id, "lobby_update", true,
          [this](const httplib::Request& req, httplib::Response&, const Caller* c) {
            LobbyRow l = hostOnly(req.matches[1], *c);
            json body = parseBody(req);
            if (body.contains("name")) {
              l.name = needString(body, "name");
              checkName(l.name);
            }
            if (body.contains("maxPlayers")) {
              int64_t max = needInt(body, "maxPlayers");
              checkMaxPlayers(max);
              if (max < l.playerCount) fail(409, "too_few_slots", "more players are in than the new maximum");
              l.maxPlayers = int(max);
            }
            l.isPrivate = optBool(body, "isPrivate", l.isPrivate);
            if (body.contains("data")) {
              json data = json::parse(l.data, nullptr, false);
              if (!data.is_object()) data = json::object();
              mergeData(body["data"], data);
              l.data = data.dump();
            }
            l.updatedMs = now();
            if (!store->updateLobby(l)) fail(409, "conflict", "the lobby changed meanwhile; try again");
            auto fresh = store->lobby(l.id);
            if (!fresh) fail(404, "lobby_not_found", "the lobby is gone");
            return lobbyJson(*fresh, c->playerId);
          });

    route("DELETE", "/v1/lobbies/" + id, "lobby_delete", true,
          [this](const httplib::Request& req, httplib::Response& res, const Caller* c) {
            hostOnly(req.matches[1], *c);
            store->deleteLobby(req.matches[1]);
            res.status = 204;
            return json();
          });

    route("DELETE", "/v1/lobbies/" + id + "/players/" + id, "lobby_remove_player", true,
          [this](const httplib::Request& req, httplib::Response& res, const Caller* c) {
            std::string lid = req.matches[1], pid = req.matches[2];
            auto l = store->lobby(lid);
            if (!l) fail(404, "lobby_not_found", "no such lobby");
            if (pid != c->playerId && l->hostId != c->playerId)
              fail(403, "forbidden", "only the player or the lobby's host may remove a player");
            // The room lives with its host: the host leaving ends the lobby.
            if (pid == l->hostId)
              store->deleteLobby(lid);
            else if (!store->removeMember(lid, pid))
              fail(404, "player_not_found", "the player is not in this lobby");
            res.status = 204;
            return json();
          });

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

  LobbyRow hostOnly(const std::string& lobbyId, const Caller& c) {
    auto l = store->lobby(lobbyId);
    if (!l) fail(404, "lobby_not_found", "no such lobby");
    if (l->hostId != c.playerId) fail(403, "forbidden", "only the lobby's host may do this");
    return *l;
  }

  AllocationRow ownAllocation(const std::string& id, const Caller& c) {
    auto a = store->allocation(id);
    if (!a || !allocationLive(*a)) fail(404, "allocation_not_found", "the allocation has ended");
    if (a->ownerId != c.playerId) fail(403, "forbidden", "only the allocation's host may do this");
    return *a;
  }

  json query(const httplib::Request& req, const Caller& c) {
    json body = parseBody(req);
    LobbyQuery q;
    int64_t count = body.contains("count") ? needInt(body, "count") : 10;
    if (count < 1 || count > 100) fail(400, "bad_query", "count must be 1 to 100");
    int64_t skip = body.contains("skip") ? needInt(body, "skip") : 0;
    if (skip < 0 || skip > 1000) fail(400, "bad_query", "skip must be 0 to 1000");
    if (optBool(body, "sampleResults", false)) fail(400, "bad_query", "sampled results are not offered");
    if (body.contains("filters")) {
      if (!body["filters"].is_array() || body["filters"].size() > 8) fail(400, "bad_query", "'filters' is a list of at most 8");
      for (auto& f : body["filters"]) {
        if (!f.is_object()) fail(400, "bad_query", "a filter is an object");
        LobbyFilter lf;
        std::string field = needString(f, "field"), op = needString(f, "op"), value = needString(f, "value");
        if (field == "AvailableSlots") lf.field = LobbyField::AvailableSlots;
        else if (field == "MaxPlayers") lf.field = LobbyField::MaxPlayers;
        else fail(400, "bad_query", "filter fields are AvailableSlots and MaxPlayers");
        static const std::map<std::string, CompareOp> ops = {{"EQ", CompareOp::Eq}, {"NE", CompareOp::Ne},
                                                             {"LT", CompareOp::Lt}, {"LE", CompareOp::Le},
                                                             {"GT", CompareOp::Gt}, {"GE", CompareOp::Ge}};
        auto it = ops.find(op);
        if (it == ops.end()) fail(400, "bad_query", "filter operators are EQ, NE, LT, LE, GT and GE");
        lf.op = it->second;
        char* end = nullptr;
        errno = 0;
        long long v = std::strtoll(value.c_str(), &end, 10);
        if (value.empty() || *end != '\0' || errno != 0 || v < -1000000 || v > 1000000)
          fail(400, "bad_query", "a filter value is a whole number written as text");
        lf.value = v;
        q.filters.push_back(lf);
      }
    }
    if (body.contains("order")) {
      if (!body["order"].is_array() || body["order"].size() > 1) fail(400, "bad_query", "'order' has at most one entry");
      for (auto& o : body["order"]) {
        if (!o.is_object() || needString(o, "field") != "Created")
          fail(400, "bad_query", "lobbies are ordered by the field Created");
        q.ascending = optBool(o, "asc", true);
      }
    }
    // The token binds the query it continues, so it cannot be replayed against another.
    json shape = {{"f", body.value("filters", json::array())}, {"a", q.ascending}, {"n", count}};
    std::string shapeHash = sha256Hex(shape.dump()).substr(0, 16);
    if (body.contains("continuationToken") && !body["continuationToken"].is_null()) {
      auto payload = verify("page", needString(body, "continuationToken"));
      json t = payload ? json::parse(*payload, nullptr, false) : json();
      if (!t.is_object() || t.value("q", "") != shapeHash || !t["c"].is_number_integer() || !t["i"].is_string() ||
          !t["s"].is_number_integer())
        fail(400, "invalid_continuation_token", "the continuation token is not valid for this query");
      q.after = LobbyCursor{t["c"].get<int64_t>(), t["i"].get<std::string>()};
      q.skip = 0;
      (void)t["s"];
    } else {
      q.skip = int(skip);
    }
    q.limit = int(count);
    q.visibleSinceMs = now() - int64_t(cfg.lobbyHideSeconds) * 1000;
    auto rows = store->query(q);
    json results = json::array();
    for (auto& l : rows) results.push_back(lobbyJson(l, c.playerId));
    json out = {{"results", results}};
    // A full page may have a next one; the token says where this page ended.
    if (int(rows.size()) == q.limit) {
      json t = {{"c", rows.back().createdMs}, {"i", rows.back().id}, {"q", shapeHash}, {"s", 0}};
      out["continuationToken"] = sign("page", t.dump());
    } else {
      out["continuationToken"] = nullptr;
    }
    return out;
  }

  void reapLoop() {
    std::unique_lock lock(reapMutex);
    while (!stopping) {
      reapCv.wait_for(lock, std::chrono::milliseconds(cfg.reapIntervalMs));
      if (stopping) break;
      lock.unlock();
      try {
        reapNow();
      } catch (const std::exception&) {
        // A store that is down now is retried at the next tick.
      }
      lock.lock();
    }
  }

  void reapNow() {
    store->reap(now() - int64_t(cfg.lobbyDeleteSeconds) * 1000, now() - int64_t(cfg.allocationIdleSeconds) * 1000);
  }
};

ServicesServer::ServicesServer(ServerConfig config, std::unique_ptr<Store> store) : impl_(std::make_unique<Impl>()) {
  impl_->cfg = std::move(config);
  impl_->store = std::move(store);
  if (impl_->cfg.signingSecret.size() < 16) throw std::invalid_argument("the signing secret is too short");
}

ServicesServer::~ServicesServer() { stop(); }

bool ServicesServer::start(std::string& error) {
  auto& d = *impl_;
  GateLimits limits;
  limits.maxConnections = d.cfg.maxConnections;
  limits.maxPerAddress = d.cfg.maxConnectionsPerAddress;
  limits.requestDeadlineMs = d.cfg.requestDeadlineMs;
  limits.maxBodyBytes = d.cfg.maxBodyBytes;
  limits.workers = d.cfg.threads > 0 ? d.cfg.threads : 1;
  limits.tls = !d.cfg.certFile.empty() || !d.cfg.keyFile.empty();
  if (limits.tls) {
    auto s = std::make_unique<GatedServer<httplib::SSLServer>>(d.cfg.certFile.c_str(), d.cfg.keyFile.c_str());
    if (!s->is_valid()) {
      error = "cannot use the certificate " + d.cfg.certFile + " with the key " + d.cfg.keyFile;
      return false;
    }
    auto* raw = s.get();
    d.gate = std::make_unique<ConnectionGate>(limits, [raw](int sock) { httplibServeTls(raw, sock); });
    s->gate = d.gate.get();
    d.http = std::move(s);
  } else {
    auto s = std::make_unique<GatedServer<httplib::Server>>();
    auto* raw = s.get();
    d.gate = std::make_unique<ConnectionGate>(limits, [raw](int sock) { httplibServePlain(raw, sock); });
    s->gate = d.gate.get();
    d.http = std::move(s);
  }
  d.http->new_task_queue = [&d] { return new GateQueue(*d.gate); };
  d.http->set_payload_max_length(d.cfg.maxBodyBytes);
  // One request per connection: a connection waiting for its next request
  // would hold a worker, which only whole requests get. The game's clients
  // open one per call anyway.
  d.http->set_keep_alive_max_count(1);
  d.http->set_keep_alive_timeout(2);
  // Headers and body leave in separate writes: without this, Nagle and delayed
  // acknowledgements hold each reply for tens of milliseconds.
  d.http->set_tcp_nodelay(true);
  d.http->set_read_timeout(10, 0);
  d.http->set_write_timeout(10, 0);
  d.http->set_exception_handler([&d](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    // The detail stays here: a reply never carries a stack, a query or a secret.
    res.status = 500;
    res.set_content(errorBody("internal", "the services failed to answer; try again"), "application/json");
    (void)d;
  });
  d.http->set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (!res.body.empty()) return;
    std::string code = res.status == 404   ? "not_found"
                       : res.status == 413 ? "body_too_large"
                       : res.status == 400 ? "bad_request"
                                           : "error";
    std::string message = res.status == 404   ? "no such route"
                          : res.status == 413 ? "the body is larger than allowed"
                                              : "the request was refused";
    res.set_content(errorBody(code, message), "application/json");
  });
  d.routes();
  d.boundPort = d.cfg.port == 0 ? d.http->bind_to_any_port(d.cfg.bindAddress.c_str())
                                : (d.http->bind_to_port(d.cfg.bindAddress.c_str(), d.cfg.port) ? d.cfg.port : -1);
  if (d.boundPort <= 0) {
    error = "cannot listen on " + d.cfg.bindAddress + ":" + std::to_string(d.cfg.port);
    return false;
  }
  if (d.cfg.webSocketPort >= 0) {
    WebSocketRelayConfig wc;
    wc.bindAddress = d.cfg.bindAddress;
    wc.port = d.cfg.webSocketPort;
    wc.certFile = d.cfg.webSocketCertFile.empty() ? d.cfg.certFile : d.cfg.webSocketCertFile;
    wc.keyFile = d.cfg.webSocketKeyFile.empty() ? d.cfg.keyFile : d.cfg.webSocketKeyFile;
    wc.maxConnections = d.cfg.maxConnections;
    wc.maxConnectionsPerAddress = d.cfg.maxConnectionsPerAddress;
    wc.recheckMs = d.cfg.webSocketRecheckMs;
    d.webSocketRelay = std::make_unique<WebSocketRelay>(
        wc, [&d](const std::string& m, const std::string&) { return d.admitWebSocket(m); },
        [&d](const WsAdmission& a) { return d.stillAdmitted(a); });
    if (!d.webSocketRelay->start(error)) {
      d.webSocketRelay.reset();
      return false;
    }
    std::string host = d.cfg.bindAddress == "0.0.0.0" ? "127.0.0.1" : d.cfg.bindAddress;
    d.webSocketUrl = !d.cfg.webSocketPublicUrl.empty()
                         ? d.cfg.webSocketPublicUrl
                         : std::string(d.webSocketRelay->tls() ? "wss://" : "ws://") + host + ":" +
                               std::to_string(d.webSocketRelay->port()) + "/v1/relay";
  }
  d.thread = std::thread([&d] { d.http->listen_after_bind(); });
  // A stop() before the loop runs would be lost, so start() returns once it runs.
  while (!d.http->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  d.reaper = std::thread([&d] { d.reapLoop(); });
  if (!d.cfg.relays.empty() && d.cfg.relayCheckIntervalMs > 0)
    d.relayChecker = std::make_unique<RelayChecker>(d.cfg.relays, d.cfg.relayCheckIntervalMs, d.cfg.relayCheckTimeoutMs);
  return true;
}

void ServicesServer::stop() {
  auto& d = *impl_;
  {
    std::lock_guard lock(d.reapMutex);
    d.stopping = true;
  }
  d.reapCv.notify_all();
  if (d.webSocketRelay) d.webSocketRelay->stop();
  if (d.http) d.http->stop();
  if (d.thread.joinable()) d.thread.join();
  if (d.gate) d.gate->stop();
  d.relayChecker.reset();
  if (d.reaper.joinable()) d.reaper.join();
}

int ServicesServer::port() const { return impl_->boundPort; }
std::string ServicesServer::url() const {
  bool tls = !impl_->cfg.certFile.empty();
  std::string host = impl_->cfg.bindAddress == "0.0.0.0" ? "127.0.0.1" : impl_->cfg.bindAddress;
  return std::string(tls ? "https://" : "http://") + host + ":" + std::to_string(impl_->boundPort);
}
std::string ServicesServer::webSocketUrl() const { return impl_->webSocketUrl; }
Store& ServicesServer::store() { return *impl_->store; }
void ServicesServer::reapNow() { impl_->reapNow(); }

std::string loadOrCreateSecret(const std::string& path, const char* envVar) {
  if (envVar) {
    const char* env = std::getenv(envVar);
    if (env && *env) return env;
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    std::string secret = randomHex(32);
    std::string line = secret + "\n";
    bool ok = ::write(fd, line.data(), line.size()) == ssize_t(line.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok) {
      ::unlink(path.c_str());
      throw std::runtime_error("cannot write the secret file " + path);
    }
    return secret;
  }
  if (errno != EEXIST) throw std::runtime_error("cannot create the secret file " + path + ": " + std::strerror(errno));
  std::ifstream in(path);
  std::string secret;
  if (!in || !std::getline(in, secret)) throw std::runtime_error("cannot read the secret file " + path);
  while (!secret.empty() && (secret.back() == '\r' || secret.back() == ' ')) secret.pop_back();
  if (secret.size() < 16) throw std::runtime_error("the secret in " + path + " is shorter than 16 characters");
  return secret;
}

}  // namespace moto::services
