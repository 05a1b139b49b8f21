#pragma once
// The respawn button (Respawn: puts the local player's thrown-off rider back
// on the bike) and what shows it exactly while that rider is off the bike
// (scriptpartonl). Both find the local player's components once the bike has
// spawned.
#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"

namespace moto::game {

class aiaiacontrolador;
class mlkcaido;

class Respawn : public Component {
 public:
  Ref<aiaiacontrolador> mac;
  void update() override;
  void RespawnPlayer();
};

class scriptpartonl : public Component {
 public:
  Ref<GameObject> respawnBtn;
  Ref<mlkcaido> mt;
  void reflect(Fields& f) override { f("respawnBtn", respawnBtn); }
  void update() override;
};

}  // namespace moto::game
