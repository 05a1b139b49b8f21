#pragma once
// A siren's lights: while any siren switch of the bike (SireneController or
// tornel, anywhere under its root) is on, the red and the blue lights flash in turn. It reads the
// replicated switch, so every copy of the bike flashes, a late joiner's too;
// it writes nothing. Each group is a list of objects shown while its colour
// is lit (the bright lenses and their glow) and hidden otherwise.
#include <vector>

#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"

namespace moto::game {

class SirenSwitch;

class SirenLights : public Component {
 public:
  std::vector<Ref<GameObject>> red;
  std::vector<Ref<GameObject>> blue;
  float flashHz = 2.5f;  // red-blue cycles a second

  void reflect(Fields& f) override {
    f("red", red);
    f("blue", blue);
    f("flashHz", flashHz, field::range(0.1, 20));
  }
  void start() override;
  void update() override;

  // Whether a switch on the bike is on, and which colour is lit now (0 none,
  // 1 red, 2 blue).
  bool sirenOn() const;
  int lit() const { return lit_; }

 private:
  void show(int which);
  std::vector<Ref<SirenSwitch>> switches_;
  int lit_ = -1;
};

}  // namespace moto::game
