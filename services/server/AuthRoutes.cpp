// Anonymous sign-in, its refresh, and the access tokens every other route checks.
#include <cstdlib>
#include <optional>
#include <string>

#include "services/server/Crypto.h"
#include "services/server/ServerImpl.h"

namespace moto::services {

// Packs the player's id, session epoch and expiry in milliseconds into one signed string, such as
// "p1|3|5000". authenticateToken takes it apart again, so the order of the fields and the '|'
// between them must change in both places together.
std::string ServicesServer::Impl::accessToken(const PlayerRow& p, int64_t expMs) const {
  return sign("access", p.id + "|" + std::to_string(p.sessionEpoch) + "|" + std::to_string(expMs));
}

// The scheme must match "Bearer " exactly, case and space included; the 7 below is its length.
Caller ServicesServer::Impl::authenticate(const httplib::Request& req) {
  std::string h = req.get_header_value("Authorization");
  if (h.rfind("Bearer ", 0) != 0) fail(401, "not_signed_in", "sign in first: no access token was given");
  return authenticateToken(h.substr(7));
}

// The checks run from cheap to costly: signature, shape and expiry need only the token, and the
// store is asked last. Each step relies on fail() not returning.
Caller ServicesServer::Impl::authenticateToken(const std::string& token) {
  if (token.empty()) fail(401, "not_signed_in", "sign in first: no access token was given");
  auto payload = verify("access", token);
  if (!payload) fail(401, "invalid_token", "the access token is not valid");
  // With "p1|3|5000", a is 2 and b is 4; a == b means a single separator, so a field is missing.
  auto a = payload->find('|'), b = payload->rfind('|');
  if (a == std::string::npos || a == b) fail(401, "invalid_token", "the access token is not valid");
  int64_t exp = std::strtoll(payload->c_str() + b + 1, nullptr, 10);
  if (exp <= now()) fail(401, "token_expired", "the access token has expired; sign in again");
  // strtoll stops at the second '|', so "3|5000" gives epoch 3.
  Caller c{payload->substr(0, a), std::strtoll(payload->c_str() + a + 1, nullptr, 10)};
  // A fresh sign-in ends the earlier session: its access tokens stop here, not when they expire.
  auto p = store->player(c.playerId);
  if (!p || p->sessionEpoch != c.epoch)
    fail(401, "session_ended", "this session ended when the player signed in afresh; sign in again");
  // Charged only once the token has proved itself, so requests with bad or ended tokens use up
  // none of the player's allowance.
  if (!buckets.take("p:" + c.playerId, cfg.playerRequestsPerSecond, cfg.playerBurst, now()))
    fail(429, "rate_limited", "too many requests; slow down");
  return c;
}

void ServicesServer::Impl::authRoutes() {
  route("POST", "/v1/auth/anonymous", "auth_anonymous", false,
        [this](const httplib::Request& req, httplib::Response&, const Caller*) {
          // Sign-in and refresh draw on the same "ip:" bucket, before the body is parsed or the
          // store is touched.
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
          // Widened before multiplying: 3,000,000 seconds is 3,000,000,000 ms, too much for a
          // 32-bit int. The reply's expiresIn stays in seconds.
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
          // Looks the session up instead of signing in again, and the reply carries no
          // sessionToken because the caller's own stays in use.
          auto p = store->playerBySession(sha256Hex(needString(body, "sessionToken")));
          if (!p) fail(401, "invalid_session", "the session token is not known; sign in without it");
          int64_t exp = now() + int64_t(cfg.accessTokenSeconds) * 1000;
          return json{{"playerId", p->id}, {"accessToken", accessToken(*p, exp)}, {"expiresIn", cfg.accessTokenSeconds}};
        });
}

}  // namespace moto::services
