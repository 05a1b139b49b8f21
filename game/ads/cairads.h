#pragma once
// The respawn control that pays for itself: puts the local player's thrown-off
// rider back on the bike, and shows an interstitial on the fourth respawn and a
// rewarded ad (without waiting for it, granting nothing) on the eighth, after
// which the count starts again.
#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"

namespace moto::game {

class aiaiacontrolador;
class Rewarded;
class Interstial;

class cairads : public Component {
 public:
  Ref<game::aiaiacontrolador> mac;
  int respawnCount = 0;
  Ref<game::Rewarded> Rewarded;
  Ref<game::Interstial> Interstial;

  void reflect(Fields& f) override;
  void start() override;
  void update() override;

  void RespawnPlayer();
  void zeraRespawn() { respawnCount = 0; }
};

}  // namespace moto::game
