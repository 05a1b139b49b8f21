#include "net/NetworkSettings.h"

#include "net/Protocol.h"

namespace moto::net {

namespace {
// Far more than any room: ENet holds 4095 connections, and the host keeps spare places beside the players.
constexpr int kMaxRoom = 1000;
}  // namespace

std::string NetworkSettings::problem() const {
  if (maxPlayers < 1 || maxPlayers > kMaxRoom)
    return "a room holds 1 to " + std::to_string(kMaxRoom) + " players, not " + std::to_string(maxPlayers);
  if (appVersion.size() > proto::kMaxVersionText)
    return "the game version is longer than " + std::to_string(proto::kMaxVersionText) + " bytes";
  if (!(handshakeTimeout > 0)) return "the time for a hello must be above 0 s";
  if (silenceTimeoutMs == 0) return "the silence time-out must be above 0 ms";
  return {};
}

}  // namespace moto::net
