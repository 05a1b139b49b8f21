#include "game/online/pagaonline.h"

#include "engine/scene/World.h"
#include "game/garage/Workshop.h"
#include "game/ui/Settings.h"

namespace moto::game {

bool pagaonline::OnOwnerJump(const Vector3& to) {
  auto near = [&](const GameObject* g) {
    return g && (g->transform().position() - to).magnitude() <= kJumpReach;
  };
  // The spawn points (a respawn, a bike put back from the world's edge).
  for (const char* tag : {"Spawner", "SpawnPoint"})
    for (GameObject* g : world().findAllWithTag(tag))
      if (near(g)) return true;
  // Into the workshop, and back from the garage.
  for (modifica* m : world().findObjectsOfType<modifica>())
    if (near(m->oficinaPlace.get())) return true;
  for (voltargaragem* v : world().findObjectsOfType<voltargaragem>())
    for (auto& p : v->spawnPoints)
      if (near(p.get())) return true;
  return false;
}

}  // namespace moto::game
