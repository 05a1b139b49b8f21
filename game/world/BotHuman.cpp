/*
 * Walks a pedestrian by turns between frame updates and a timed routine: start() binds the
 * waypoint list to the block's children, update() steps towards the current one, and on arrival
 * pause() waits and then moves the index on. Both work from currentWaypoint and stopwalk. Lasting
 * contact with another bot starts a separate routine that adds small moves of its own.
 */
#include "game/world/BotHuman.h"

#include <algorithm>
#include <cmath>

#include "engine/anim/Animator.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/physics/CharacterController.h"
#include "engine/physics/Collision.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Transform.h"
#include "engine/scene/World.h"
#include "game/world/passos.h"

namespace moto::game {

namespace {
struct BotHumans {
  std::vector<BotHuman*> all;
};
}  // namespace

const std::vector<BotHuman*>& BotHuman::All(World& world) { return world.get<BotHumans>().all; }

void BotHuman::awake() { world().get<BotHumans>().all.push_back(this); }

// The list holds plain pointers, so a bot must leave it before its memory goes.
void BotHuman::onDestroy() { std::erase(world().get<BotHumans>().all, this); }

void BotHuman::end() {
  // A second pass would lower the spawner's count twice for one bot and let it exceed its maximum.
  if (ended_) return;
  ended_ = true;
  if (game::passos* p = passos.get()) p->BotEnded();
  world().destroy(&gameObject());
}

void BotHuman::setWalk(bool on) {
  if (Animator* a = animator_.get()) a->setBool("walk", on);
}

void BotHuman::start() {
  characterController = getComponent<CharacterController>();
  animator_ = gameObject().getComponentInChildren<Animator>();
  // Walkers made together step at a little different paces, not in time.
  if (Animator* a = animator_.get()) a->speed *= world().random().range(0.92f, 1.08f);
  GameObject* block = Quarteirao.get();
  if (!block || block->transform().childCount() == 0) {
    end();
    return;
  }
  // A spawner may start a bot further along its block.
  const size_t at = currentWaypoint > 0 && static_cast<size_t>(currentWaypoint) < block->transform().childCount()
                        ? static_cast<size_t>(currentWaypoint)
                        : 0;
  transform().setPosition(startAt ? *startAt : block->transform().child(at)->position());
  // A bot placed by hand with no list walks the whole block.
  if (waypoints.empty()) waypoints.resize(block->transform().childCount());
  // Only the list's length counts, as its entries are overwritten. Places beyond the block's last
  // child become null, and update() ends the bot on reaching one.
  for (size_t i = 0; i < waypoints.size(); ++i)
    waypoints[i] = i < block->transform().childCount() ? &block->transform().child(i)->gameObject() : nullptr;
}

void BotHuman::update() {
  if (ended_ || currentWaypoint < 0 || currentWaypoint >= static_cast<int>(waypoints.size())) return;
  GameObject* wp = waypoints[static_cast<size_t>(currentWaypoint)].get();
  if (!wp) {
    end();
    return;
  }
  const float dt = world().time().deltaTime();
  const Vector3 d = wp->transform().position() - transform().position();
  const float r = d.magnitude();
  if (r >= 1) {
    setWalk(true);
    const Vector3 step = r > 1e-5f ? d / r * speed * dt : Vector3{};
    if (CharacterController* cc = characterController.get())
      cc->move(step);
    else
      transform().setPosition(transform().position() + step);
    // Turns by a share of the remaining angle: at rotationSpeed 3 and a 0.02 s frame, 6% of it.
    transform().setRotation(
        Quaternion::slerp(transform().rotation(), Quaternion::lookRotation(d, Vector3::up()), rotationSpeed * dt));
  } else if (!stopwalk) {
    setWalk(false);
    // Set until pause() has moved the index on; otherwise each frame spent within 1 m would start
    // another pause.
    stopwalk = true;
    startRoutine(pause(coldownStopWalk));
  }
}

Routine BotHuman::pause(float seconds) {
  co_await WaitForSeconds{seconds};
  // With four waypoints, indices 0 to 2 step on; 3 wraps to 0 or ends the walk.
  if (currentWaypoint < static_cast<int>(waypoints.size()) - 1)
    ++currentWaypoint;
  else if (looping)
    currentWaypoint = 0;
  else
    end();
  stopwalk = false;
  setWalk(true);
}

void BotHuman::onCollisionStay(const Collision& c) {
  if (ended_ || !c.gameObject || !c.gameObject->getComponent<BotHuman>()) return;
  world().log().debug("colidi");
  tempodeColisao += world().time().deltaTime();
  if (tempodeColisao >= 3) {
    // Starting from -10, the next nudge needs 13 s more contact, so this routine's second nudge, 3
    // s on, comes well before it.
    tempodeColisao = -10;
    startRoutine(unstick());
  }
}

Routine BotHuman::unstick() {
  // Two nudges towards the current waypoint, now and 3 s later: the bot is
  // pushed along its way past whoever blocks it. (Moving by the waypoint's
  // absolute position, as a displacement, would throw the bot across the map.)
  auto nudge = [this](float scale) {
    // Checked on each nudge, since the index and the references may change during the 3 s wait.
    if (currentWaypoint < 0 || currentWaypoint >= static_cast<int>(waypoints.size())) return;
    GameObject* wp = waypoints[static_cast<size_t>(currentWaypoint)].get();
    CharacterController* cc = characterController.get();
    if (!wp || !cc) return;
    Vector3 d = wp->transform().position() - transform().position();
    // Capping the length at 1 limits the nudges to 0.5 m and then 0.25 m.
    if (d.magnitude() > 1) d = d.normalized();
    cc->move(d * (scale * 0.25f));
  };
  nudge(2);
  co_await WaitForSeconds{3};
  nudge(1);
}

}  // namespace moto::game
