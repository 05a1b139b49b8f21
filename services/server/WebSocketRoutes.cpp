// The WebSocket relay's admissions: the same access token and the same checks
// as the allocation routes (the allocation's owner for a host; for a player,
// the join code's allocation live and the player in a live lobby of its host).
#include <algorithm>
#include <cctype>

#include "services/server/ServerImpl.h"

namespace moto::services {

bool ServicesServer::Impl::startWebSocketRelay(std::string& error) {
  if (cfg.webSocketPort < 0) return true;
  WebSocketRelayConfig wc;
  wc.bindAddress = cfg.bindAddress;
  wc.port = cfg.webSocketPort;
  wc.certFile = cfg.webSocketCertFile.empty() ? cfg.certFile : cfg.webSocketCertFile;
  wc.keyFile = cfg.webSocketKeyFile.empty() ? cfg.keyFile : cfg.webSocketKeyFile;
  wc.maxConnections = cfg.maxConnections;
  wc.maxConnectionsPerAddress = cfg.maxConnectionsPerAddress;
  wc.recheckMs = cfg.webSocketRecheckMs;
  webSocketRelay = std::make_unique<WebSocketRelay>(
      wc, [this](const std::string& m, const std::string&) { return admitWebSocket(m); },
      [this](const WsAdmission& a) { return stillAdmitted(a); });
  if (!webSocketRelay->start(error)) {
    webSocketRelay.reset();
    return false;
  }
  std::string host = cfg.bindAddress == "0.0.0.0" ? "127.0.0.1" : cfg.bindAddress;
  webSocketUrl = !cfg.webSocketPublicUrl.empty() ? cfg.webSocketPublicUrl
                                                 : std::string(webSocketRelay->tls() ? "wss://" : "ws://") + host + ":" +
                                                       std::to_string(webSocketRelay->port()) + "/v1/relay";
  return true;
}

WsAdmission ServicesServer::Impl::admitWebSocket(const std::string& message) {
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
      // A code seen elsewhere, or guessed, admits no one (and says no more than a wrong one).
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
bool ServicesServer::Impl::stillAdmitted(const WsAdmission& w) {
  auto a = store->allocation(w.allocationId);
  if (!a || !allocationLive(*a)) return false;
  auto p = store->player(w.playerId);
  if (!p || p->sessionEpoch != w.epoch) return false;
  return w.host ? a->ownerId == w.playerId : inLobbyOf(w.playerId, a->ownerId);
}

}  // namespace moto::services
