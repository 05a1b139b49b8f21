#pragma once
// An on-screen press-and-hold button of the ride, with the keyboard key that
// acts as it. A touch overrides the key until it is released.
#include <string>

#include "engine/input/Input.h"
#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"
#include "engine/scene/Pointer.h"

namespace moto::game {

class butoesdoandroid : public Component, public PointerHandler {
 public:
  int buttonPressed = 0;
  int direction = 0;
  Key buttonPress = Key::None;
  bool stop = false;
  // A second key and a gamepad control that act as the button too (desktop play).
  Key altKey = Key::None;
  std::string gamepadButton;

  void reflect(Fields& f) override;
  void update() override;
  void onPointerDown(const PointerEvent& e) override;
  void onPointerUp(const PointerEvent& e) override;
  // Whether its key, second key or gamepad control is held (not a touch).
  bool heldByDevice() const;
};

}  // namespace moto::game
