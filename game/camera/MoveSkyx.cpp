/*
 * Writes frameTime times speed straight to the skybox float named by propertyName on each update,
 * adding nothing up, and does nothing without a skybox.
 */
#include "game/camera/MoveSkyx.h"

#include "engine/render/Material.h"
#include "engine/render/RenderSettings.h"
#include "engine/scene/World.h"

namespace moto::game {

void MoveSkyx::reflect(Fields& f) {
  f("speed", speed);
  f("propertyName", propertyName);
}

void MoveSkyx::update() {
  if (auto& sky = world().get<RenderSettings>().skybox)
    sky->setFloat(propertyName, static_cast<float>(world().time().frameTime()) * speed);
}

}  // namespace moto::game
