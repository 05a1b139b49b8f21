#pragma once
// The maneuver selector on the bike and the small pieces around it: the
// networked index of the selected maneuver (exactly that one is enabled on
// every peer), the control that selects one on the local bike, and the
// button-driven particle effect.
#include <string>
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
  void awake() override;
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

// Particles that build up while the button on the same object is held (on a
// bike: the ride screen's "Smoke" button of its owner), on every peer.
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

// Strips what only the owner's copy of an object needs (listed components,
// then listed objects) from the copies on the other peers, at start. A
// component is named by its object and its type, as content can't point at
// one component of an object any other way.
class tiraosobjetos : public net::NetworkBehaviour {
 public:
  struct ComponentEntry {
    Ref<GameObject> object;
    std::string type;
    void reflect(Fields& f) {
      f("object", object);
      f("type", type);
    }
  };
  std::vector<ComponentEntry> components;
  std::vector<Ref<GameObject>> objects;

  void reflect(Fields& f) override;
  void start() override;
};

// Shows one object of `Animations`, chosen at random, when it wakes.
class scriptdeanimacao : public Component {
 public:
  std::vector<Ref<GameObject>> Animations;
  int chosen = -1;  // the index shown, -1 before waking or with an empty list

  void reflect(Fields& f) override;
  void awake() override;
};

}  // namespace moto::game
