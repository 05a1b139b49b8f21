#pragma once
// Networked accessories a bike may carry: a siren switch (two component kinds
// with the same fields and behaviour, SireneController and tornel) and the
// throttle sound set AudioSystem. The owner writes a few networked booleans;
// every copy of the bike plays or stops its own sounds from them.
#include "engine/audio/AudioSource.h"
#include "engine/scene/Fields.h"
#include "game/motorcycle/butoesdoandroid.h"
#include "net/NetworkBehaviour.h"
#include "net/NetworkVariable.h"

namespace moto::game {

class mlkcaido;

// What the two siren kinds share; each kind is its own class.
class SirenSwitch : public net::NetworkBehaviour {
 public:
  net::NetworkVariable<bool> isSireneActive{this, "isSireneActive", false};
  Ref<AudioSource> source;

  void reflect(Fields& f) override { f("source", source); }
  void start() override;
  void onDestroy() override;
  void OnValueChanged(bool last, bool curr);
  // Owner only: switches the siren.
  void StartStopSirene();

 private:
  int handler_ = 0;
};

class SireneController final : public SirenSwitch {};
class tornel final : public SirenSwitch {};

class AudioSystem : public net::NetworkBehaviour {
 public:
  Ref<AudioSource> acelerando;
  Ref<AudioSource> reduzindo;
  Ref<AudioSource> parado;
  Ref<AudioSource> corte;
  Ref<butoesdoandroid> forwardBtn;
  Ref<butoesdoandroid> corteBtn;
  Ref<butoesdoandroid> wheelieBtn;
  net::NetworkVariable<bool> isFPressed{this, "isFPressed", false};
  net::NetworkVariable<bool> isCPressed{this, "isCPressed", false};
  net::NetworkVariable<bool> temp{this, "temp", false};

  void reflect(Fields& f) override;
  void start() override;
  void update() override;
  Ref<mlkcaido> mt;  // the crash component on the parent, found at start
  // Whether the rider is thrown off (the crash component's networked flag).
  bool dislodged() const;

 private:
  void setIfChanged(net::NetworkVariable<bool>& v, bool to) {
    if (v.value() != to) v = to;
  }
};

}  // namespace moto::game
