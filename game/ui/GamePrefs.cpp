/*
 * Filters the stored preferences down to the game's own keys and writes them as one JSON object,
 * each value in the type it was stored with. A key that isGamePreferenceKey does not recognise is
 * left out of the report, so a new preference has to be added there.
 */
#include "game/ui/GamePrefs.h"

#include <cctype>

#include "engine/core/JsonWriter.h"
#include "engine/platform/Preferences.h"
#include "engine/scene/World.h"

namespace moto::game {

bool isGamePreferenceKey(const std::string& key) {
  static const char* plain[] = {"Mode",     "ID",         "LobbyName",  "LobbyMaxPlayers", "error",
                                "IdBike",   "Selected",   "IdUnlock.Length", "playername", "message",
                                "jm",       "idcontros",  "RenderDistance", "npa"};
  for (const char* k : plain)
    if (key == k) return true;
  // The workshop's choices and paint of each bike (game/garage/WorkshopProfile.h).
  if (key.rfind("workshop.", 0) == 0) return true;
  // An indexed key needs at least one character after the base, and digits only: "bikeUnlocked3"
  // passes, "bikeUnlocked" and "bikeUnlocked3a" do not. "IdUnlock.Length" gets through by the
  // plain list alone.
  for (const std::string base : {"bikeUnlocked", "IdUnlock"}) {
    if (key.size() <= base.size() || key.compare(0, base.size(), base) != 0) continue;
    bool digits = true;
    // std::isdigit is undefined for negative values, which a plain char can hold, hence the cast.
    for (size_t i = base.size(); i < key.size(); ++i) digits = digits && std::isdigit(static_cast<unsigned char>(key[i]));
    if (digits) return true;
  }
  return false;
}

void writePrefsReport(World& world, JsonWriter& w) {
  Preferences& prefs = world.get<Preferences>();
  w.beginObject();
  for (const std::string& k : prefs.keys()) {
    if (!isGamePreferenceKey(k)) continue;
    switch (prefs.kind(k)) {
      case Preferences::Kind::Int: w.key(k).value(prefs.getInt(k)); break;
      case Preferences::Kind::Float: w.key(k).value(prefs.getFloat(k)); break;
      case Preferences::Kind::Text: w.key(k).value(prefs.getString(k)); break;
      case Preferences::Kind::None: break;
    }
  }
  w.endObject();
}

}  // namespace moto::game
