/*
 * Registers an enabled light with the world's Renderer; on disabling, removal is skipped when no
 * Renderer is found.
 */
#include "engine/render/Light.h"

#include "engine/render/Renderer.h"
#include "engine/scene/World.h"

namespace moto {

Vector3 Light::direction() const { return transform().forward(); }

void Light::onEnable() { world().get<Renderer>().add(this); }

void Light::onDisable() {
  if (auto* r = world().tryGet<Renderer>()) r->remove(this);
}

}  // namespace moto
