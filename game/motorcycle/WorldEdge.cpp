#include "game/motorcycle/WorldEdge.h"

#include <map>

#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "engine/scene/World.h"
#include "game/motorcycle/fisicaandamoto.h"
#include "game/rider/aiaiacontrolador.h"

namespace moto::game {

namespace {

// The frame and both wheels are caught in the same step: the bike goes back
// once, with one line.
struct BikeCatches {
  std::map<const fisicaandamoto*, double> lastStep;
};

// The spawn point of online play, else one the settings list, else where the
// world starts.
GameObject* spawnPoint(World& world) {
  for (const char* tag : {"Spawner", "SpawnPoint"})
    if (GameObject* g = world.findWithTag(tag)) return g;
  return nullptr;
}

bool putBack(World& world, Rigidbody& body, const std::string& why) {
  fisicaandamoto* bike = body.gameObject().getComponentInParent<fisicaandamoto>();
  if (!bike || !bike->rb) return false;
  // The owner moves its bike; the other peers follow what it sends.
  if (!bike->isOwner()) return true;
  auto& last = world.get<BikeCatches>().lastStep;
  const double now = world.time().fixedTime();
  if (auto it = last.find(bike); it != last.end() && it->second == now) return true;
  last[bike] = now;

  GameObject* spawn = spawnPoint(world);
  const Vector3 to = spawn ? spawn->transform().position() : Vector3{0, 1, 0};
  // Upright, facing the spawn point's way; the other bodies keep their places
  // relative to the frame.
  const float heading = spawn ? spawn->transform().eulerAngles().y : bike->transform().eulerAngles().y;
  const Vector3 from = bike->rb->position();
  const Quaternion turn = Quaternion::euler(0, heading, 0) * Quaternion::inverse(bike->rb->rotation());
  for (Rigidbody* rb : bike->gameObject().getComponentsInChildren<Rigidbody>(true)) {
    const Vector3 p = to + turn * (rb->position() - from);
    const Quaternion q = turn * rb->rotation();
    rb->setPosition(p);
    rb->setRotation(q);
    rb->setVelocity({});
    rb->setAngularVelocity({});
  }
  // A rider thrown off on the way down gets back on, as the respawn button does.
  if (auto* rider = bike->gameObject().getComponentInChildren<aiaiacontrolador>(true)) rider->Respawn();
  world.log().error("'" + bike->gameObject().name() + "': " + why + ": put back at " +
                    (spawn ? "spawn point '" + spawn->name() + "'" : std::string("the world's centre")));
  return true;
}

}  // namespace

void catchRunawayBikes(World& world) {
  world.get<PhysicsWorld>().setRunawayHandler(
      [&world](Rigidbody& body, const std::string& why) { return putBack(world, body, why); });
}

}  // namespace moto::game
