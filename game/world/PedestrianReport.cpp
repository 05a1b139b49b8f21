/*
 * Counts walkers at most once a frame into a tally kept per World, which the report writer then
 * reads without sampling again.
 */
#include "game/world/PedestrianReport.h"

#include "engine/core/JsonWriter.h"
#include "engine/scene/World.h"
#include "game/motorcycle/fisicaandamoto.h"
#include "game/world/BotHuman.h"
#include "game/world/passos.h"

namespace moto::game {

void PedestrianTally::sample(World& world) {
  const int64_t frame = world.time().frameCount();
  if (frame == sampledFrame) return;
  sampledFrame = frame;
  alive = 0;
  for (BotHuman* b : BotHuman::All(world))
    alive += !b->destroyPending() && b->gameObject().activeInHierarchy() && !b->ended();
  near = passos::pedestriansNear(world, kNear);
  // Without a bike the 2 s wait starts over, but the least count so far stays.
  if (!fisicaandamoto::Owner(world)) {
    bikeSince = -1;
    return;
  }
  const double now = world.time().frameTime();
  if (bikeSince < 0) bikeSince = now;
  // For a bike first seen at 10 s, counts enter the minimum from 12 s on, leaving out the street's
  // first filling.
  if (now - bikeSince >= 2.0 && (least < 0 || near < least)) least = near;
}

void writeWorldReport(World& world, JsonWriter& w) {
  PedestrianTally& t = world.get<PedestrianTally>();
  w.beginObject();
  w.key("pedestrians").value(t.alive);
  w.key("pedestriansNear").value(t.near);
  w.key("pedestriansNearLeast");
  if (t.least < 0) w.null();
  else w.value(t.least);
  w.endObject();
}

}  // namespace moto::game
