/*
 * Builds the profile keys for piece choices and paint, and reads and writes the values under them.
 * Keys hang on the bike's template name, so separate spawns of one template share their settings.
 * Reads check type and range and give nullopt for anything unusable, so callers keep their
 * defaults.
 */
#include "game/garage/WorkshopProfile.h"

#include "engine/core/ColorText.h"
#include "engine/platform/Preferences.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Transform.h"
#include "engine/scene/World.h"
#include "game/garage/ModPiece.h"

namespace moto::game {

namespace {
// The bike: the outermost object made from a template (a showroom may hold
// the bike under an object of its own), else the root.
const GameObject& bikeOf(const GameObject& g) {
  const GameObject* bike = nullptr;
  const Transform* t = &g.transform();
  // Climbs to the root without stopping at a match, so a later, outer template replaces an inner
  // one: a piece with a template of its own still resolves to the bike around it.
  for (; t; t = t->parent())
    if (!t->gameObject().templateName().empty()) bike = &t->gameObject();
  if (bike) return *bike;
  t = &g.transform();
  while (t->parent()) t = t->parent();
  return t->gameObject();
}

// The path from the bike down to `g`, without the bike's own name.
std::string pathBelowBike(const GameObject& g) {
  const GameObject& bike = bikeOf(g);
  std::string path;
  // Built from the leaf upwards by putting each parent in front: "ExhaustMega", then
  // "Body/ExhaustMega". It is empty when `g` is the bike itself.
  for (const Transform* t = &g.transform(); t && &t->gameObject() != &bike; t = t->parent())
    path = path.empty() ? t->gameObject().name() : t->gameObject().name() + "/" + path;
  return path;
}
}  // namespace

std::string workshopBikeName(const GameObject& part) {
  const GameObject& bike = bikeOf(part);
  return bike.templateName().empty() ? bike.name() : bike.templateName();
}

std::string workshopChoiceKey(const GameObject& categoryObject, const std::string& categoryName) {
  return "workshop." + workshopBikeName(categoryObject) + "." + categoryName;
}

std::string workshopPaintKey(const GameObject& piece, bool secondary) {
  // The path, not the displayed piece name, tells pieces apart, so renaming or moving an object in
  // the bike's hierarchy loses its stored paint.
  return "workshop." + workshopBikeName(piece) + "." + pathBelowBike(piece) + (secondary ? ".Secondary" : ".Primary");
}

std::optional<int> storedChoice(World& w, const std::string& key, int count) {
  Preferences& prefs = w.get<Preferences>();
  if (prefs.kind(key) != Preferences::Kind::Int) return std::nullopt;
  const int i = prefs.getInt(key);
  // With a count of 3, indices 0 to 2 pass; with an empty list nothing does.
  if (i < 0 || i >= count) return std::nullopt;
  return i;
}

void storeChoice(World& w, const std::string& key, int index) {
  Preferences& prefs = w.get<Preferences>();
  if (prefs.kind(key) == Preferences::Kind::Int && prefs.getInt(key) == index) return;
  prefs.setInt(key, index);
}

std::optional<Color> storedPaint(World& w, const std::string& key) {
  Preferences& prefs = w.get<Preferences>();
  if (prefs.kind(key) != Preferences::Kind::Text) return std::nullopt;
  const std::optional<Color> c = parseHexColor(prefs.getString(key));
  if (!c || !isPaintColor(*c)) return std::nullopt;
  return c;
}

void storePaint(World& w, const std::string& key, const Color& c) {
  Preferences& prefs = w.get<Preferences>();
  const std::string text = formatHexColor(c);
  // The texts are compared, not the floats, so colours that format alike count as unchanged:
  // 0.5020 and 0.5021 in a channel both give 80.
  if (prefs.kind(key) == Preferences::Kind::Text && prefs.getString(key) == text) return;
  prefs.setString(key, text);
}

}  // namespace moto::game
