#pragma once
// The maneuver selector on the bike and the small pieces around it: the
// networked index of the selected maneuver (exactly that one is enabled on
// every peer), the control that selects one on the local bike, and the
// button-driven particle effect.
#include <vector>

#include "engine/input/Input.h"
#include "engine/scene/Fields.h"
#include "net/NetworkBehaviour.h"
#include "net/NetworkVariable.h"

namespace moto {
class ParticleSystem;
}

namespace moto::game {

class Manobra;
class butoesdoandroid;

class fazacrobacias : public net::NetworkBehaviour {
 public:
  std::vector<Ref<Manobra>> manobras;
  net::NetworkVariable<int32_t> active{this, "active", -1};

  void OnChange(int last, int curr);

  void reflect(Fields& f) override;
  void start() override;
  void onDestroy() override;

 private:
  int subscription_ = 0;
};

// Behind an on-screen control: selects maneuver `manobra` (-1: none) on the
// local player's bike. `key` (optional) does the same from a keyboard.
class ChangeManobra : public Component {
 public:
  int manobra = -1;
  Key key = Key::None;
  void SetManobra();
  void reflect(Fields& f) override;
  void update() override;
};

// Particles that build up while the button on the same object is held.
class voandoparti : public net::NetworkBehaviour {
 public:
  float temperature = 0;
  Ref<butoesdoandroid> mb;
  net::NetworkVariable<bool> buttonPressed{this, "buttonPressed", false};
  Ref<ParticleSystem> ps;

  // The emission rate for a temperature.
  static float Emission(float temperature);

  void reflect(Fields& f) override;
  void start() override;
  void fixedUpdate() override;
};

}  // namespace moto::game
