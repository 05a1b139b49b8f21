#pragma once
// The pedestrians' walk: swings the legs and arms (child pivots) and bobs the
// body while the bool parameter "walk" is set, and eases them back to standing
// when it is cleared. It takes an animator's place with the one parameter the
// bots use (SetBool / GetBool), so a bot moves onto a skinned animator by
// swapping this component.
#include <string>

#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"

namespace moto::game {

class WalkCycle : public Component {
 public:
  Ref<GameObject> legLeft, legRight, armLeft, armRight, body;
  float stride = 28;     // leg swing, degrees each way
  float armSwing = 22;   // degrees each way
  float cadence = 1.8f;  // steps a second
  float bob = 0.035f;    // metres

  void reflect(Fields& f) override {
    f("legLeft", legLeft);
    f("legRight", legRight);
    f("armLeft", armLeft);
    f("armRight", armRight);
    f("body", body);
    f("stride", stride);
    f("armSwing", armSwing);
    f("cadence", cadence);
    f("bob", bob);
  }
  void SetBool(const std::string& name, bool value);
  bool GetBool(const std::string& name) const;
  void start() override;
  void update() override;

  float phase() const { return phase_; }
  float amount() const { return amount_; }

 private:
  bool walk_ = false;
  float phase_ = 0;   // radians of the step cycle
  float amount_ = 0;  // 0 standing .. 1 full stride
  float bodyY_ = 0;
};

}  // namespace moto::game
