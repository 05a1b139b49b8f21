/*
 * Turns the local player's workshop object into JSON through a streaming writer. The categories
 * are walked in stored order and null entries are skipped. Without a workshop object isOnShop is
 * false and the categories array is empty, so a reader finds the same keys either way.
 */
#include "game/garage/WorkshopReport.h"

#include "engine/core/JsonWriter.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/World.h"
#include "game/garage/ModPiece.h"
#include "game/garage/Workshop.h"

namespace moto::game {

namespace {
void color(JsonWriter& w, const Color& c) { w.beginArray().value(c.r).value(c.g).value(c.b).value(c.a).endArray(); }
}  // namespace

void writeWorkshopReport(World& world, JsonWriter& w) {
  mecanica* own = mecanica::Owner(world).get();
  w.beginObject();
  w.key("isOnShop").value(own && own->isOnShop.value());
  w.key("categories").beginArray();
  if (own)
    for (auto& cat : own->categories) {
      if (!cat) continue;
      const int a = cat->active.value();
      // A negative or too large index, or a null entry, gives no piece and an empty name. The raw
      // index is still written above the pieces.
      ModPiece* piece = a >= 0 && a < static_cast<int>(cat->pieces.size()) ? cat->pieces[a].get() : nullptr;
      w.beginObject();
      w.key("name").value(cat->categoryName);
      w.key("active").value(a);
      w.key("piece").value(piece ? piece->pieceName : std::string());
      w.key("pieces").beginArray();
      for (auto& p : cat->pieces) {
        if (!p) continue;
        w.beginObject();
        w.key("name").value(p->pieceName);
        w.key("slots").beginObject();
        // A slot key appears only while its slot is enabled, so a missing key means "not
        // paintable", not "no colour".
        if (p->PrimaryColor.enabled) {
          w.key("Primary");
          color(w, p->primary.value());
        }
        if (p->SecondaryColor.enabled) {
          w.key("Secondary");
          color(w, p->secondary.value());
        }
        w.endObject();
        w.endObject();
      }
      w.endArray();
      w.endObject();
    }
  w.endArray();
  w.endObject();
}

}  // namespace moto::game
