/*
 * Does nothing until a local bike exists, then ties the bike's joint to this body once and follows
 * the bike every frame.
 */
#include "game/motorcycle/asconfigurcoes.h"

#include "engine/physics/ConfigurableJoint.h"
#include "engine/physics/Rigidbody.h"
#include "engine/scene/World.h"
#include "game/motorcycle/fisicaandamoto.h"

namespace moto::game {

void asconfigurcoes::update() {
  if (!mt) {
    mt = fisicaandamoto::Owner(world());
    if (!mt) return;
    // Runs only in the frame that finds the bike, since mt is set from then on.
    if (auto* joint = mt->getComponent<ConfigurableJoint>()) joint->setConnectedBody(getComponent<Rigidbody>());
  }
  fisicaandamoto& bike = *mt;
  Vector3 e = bike.transform().eulerAngles();
  transform().setRotation(Quaternion::euler(e.x, e.y, bike.turnLeanAmount + bike.GroundConformity(bike.groundConformity)));
  transform().setPosition(bike.transform().position());
}

}  // namespace moto::game
