#include "game/online/Respawn.h"

#include "engine/scene/World.h"
#include "game/rider/aiaiacontrolador.h"
#include "game/rider/mlkcaido.h"

namespace moto::game {

namespace {
// The first component of the kind on an object this peer owns.
template <class T>
T* localPlayers(World& w) {
  for (T* c : w.findObjectsOfType<T>())
    if (c->isOwner() && c->networkObject()) return c;
  return nullptr;
}
}  // namespace

void Respawn::update() {
  if (!mac) mac = localPlayers<aiaiacontrolador>(world());
}

void Respawn::RespawnPlayer() {
  if (!mac) mac = localPlayers<aiaiacontrolador>(world());
  if (mac) mac->Respawn();
}

void scriptpartonl::update() {
  if (!mt) {
    // Shown from the next frame on.
    mt = localPlayers<mlkcaido>(world());
    return;
  }
  if (respawnBtn) respawnBtn->setActive(mt->dislodged.value());
}

}  // namespace moto::game
