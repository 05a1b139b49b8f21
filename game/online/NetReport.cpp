/*
 * Writes one JSON object from the network manager, the bikes in the scene, the online services and
 * the preferences. It changes no game state. The caller places the object, for instance after a
 * key of its own, and values with nothing to tell are written as null so that their keys stay
 * present.
 */
#include "game/online/NetReport.h"

#include "engine/core/JsonWriter.h"
#include "engine/platform/Preferences.h"
#include "engine/scene/World.h"
#include "game/motorcycle/fisicaandamoto.h"
#include "game/online/OnlineServices.h"
#include "game/online/VortaRelay.h"
#include "net/NetworkManager.h"

namespace moto::game {

void writeNetReport(World& world, JsonWriter& w) {
  auto& nm = world.get<net::NetworkManager>();
  const VortaRelay* room = world.findObjectOfType<VortaRelay>(true);
  // A room whose mode is negative counts as not set, so the stored "Mode" is used, or 0 without
  // one.
  int mode = room && room->mode >= 0 ? room->mode : world.get<Preferences>().getInt("Mode", 0);
  net::NetStats s = nm.stats();
  w.beginObject();
  w.key("mode").value(mode);
  w.key("isHost").value(nm.isHost());
  w.key("isClient").value(nm.isClient());
  w.key("localClientId").value(static_cast<long long>(nm.localClientId()));
  w.key("clients").value(static_cast<int>(nm.connectedClients().size()));
  w.key("port").value(static_cast<int>(nm.listeningPort()));
  w.key("bikes").beginArray();
  for (fisicaandamoto* b : world.findObjectsOfType<fisicaandamoto>()) {
    Vector3 p = b->transform().position();
    w.beginObject();
    w.key("owner").value(static_cast<long long>(b->ownerClientId()));
    w.key("name").value(b->playerName.value().str());
    w.key("position").beginArray().value(p.x).value(p.y).value(p.z).endArray();
    w.endObject();
  }
  w.endArray();
  w.key("bytesSent").value(static_cast<long long>(s.bytesSent));
  w.key("bytesReceived").value(static_cast<long long>(s.bytesReceived));
  w.key("datagramsSent").value(static_cast<long long>(s.datagramsSent));
  w.key("datagramsReceived").value(static_cast<long long>(s.datagramsReceived));
  w.key("malformed").value(static_cast<long long>(s.malformed));
  if (!nm.refusedReason().empty()) w.key("refused").value(nm.refusedReason());
  else w.key("refused").null();
  auto& online = world.get<OnlineServices>();
  // Turns an empty string into null, so a reader can tell "none" from a real value.
  auto str = [&w](const char* key, const std::string& v) {
    if (v.empty()) w.key(key).null();
    else w.key(key).value(v);
  };
  // Tests configured() first because client() would build a client on first use, even with an
  // empty address.
  str("playerId", online.configured() ? online.client().playerId() : "");
  str("lobbyId", online.lobbyId);
  str("joinCode", nm.isHost() ? online.joinCode : "");
  // The relay flag alone is not enough: it reports true only while the manager is listening.
  w.key("relay").value(online.relay && nm.isListening());
  str("error", world.get<Preferences>().getString("error", ""));
  w.endObject();
}

}  // namespace moto::game
