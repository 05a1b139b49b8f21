#pragma once
// One pedestrian: walks its block's waypoints in order with a character
// controller, pauses at each, and ends after the last one (or starts again at
// the first when looping). Two bots pressed together for 3 s nudge themselves
// free.
#include <optional>
#include <vector>

#include "engine/core/Math.h"
#include "engine/core/Routine.h"
#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"

namespace moto {
class Animator;
class CharacterController;
}

namespace moto::game {

class passos;

class BotHuman : public Component {
 public:
  std::vector<Ref<GameObject>> waypoints;
  int currentWaypoint = 0;
  Ref<CharacterController> characterController;
  float speed = 3;
  float rotationSpeed = 3;
  bool stopwalk = false;
  float coldownStopWalk = 2;
  bool looping = false;
  Ref<game::passos> passos;  // the spawner that made this bot; empty for one placed by hand
  Ref<GameObject> Quarteirao;
  float tempodeColisao = 0;
  // Where a spawner put the bot on its way to currentWaypoint; empty: the bot
  // starts on that waypoint.
  std::optional<Vector3> startAt;

  void reflect(Fields& f) override {
    f("waypoints", waypoints);
    f("currentWaypoint", currentWaypoint);
    f("speed", speed);
    f("rotationSpeed", rotationSpeed);
    f("coldownStopWalk", coldownStopWalk);
    f("looping", looping);
    f("Quarteirao", Quarteirao);
  }
  void awake() override;
  void start() override;
  void update() override;
  void onDestroy() override;
  void onCollisionStay(const Collision& c) override;

  // Every awake bot of the World in the order they woke, inactive and those
  // being destroyed included: callers skip those as findObjectsOfType does.
  // Kept so that the spawners and the report need not scan the whole city
  // every frame.
  static const std::vector<BotHuman*>& All(World& world);

  bool ended() const { return ended_; }
  // Ends this bot once: tells its spawner and destroys the object.
  void End() { end(); }

 private:
  Routine pause(float seconds);
  Routine unstick();
  // Ends this bot once: tells its spawner and destroys the object.
  void end();
  void setWalk(bool on);

  Ref<Animator> animator_;
  bool ended_ = false;
};

}  // namespace moto::game
