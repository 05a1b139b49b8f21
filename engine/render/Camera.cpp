#include "engine/render/Camera.h"

#include "engine/scene/World.h"

namespace moto {

Camera* Camera::main(World& world) {
  for (GameObject* g : world.findAllWithTag("MainCamera"))
    if (auto* c = g->getComponent<Camera>(); c && c->enabled()) return c;
  return nullptr;
}

}  // namespace moto
