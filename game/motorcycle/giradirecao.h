#pragma once
// The input mapper on the bike's root: turns the on-screen buttons (and their
// keys) and the floating joystick into the bike controller's axes, in joystick
// mode (the default) or button mode. The mode is kept in the preference "jm".
#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"
#include "game/motorcycle/butoesdoandroid.h"

namespace moto {
class FloatingJoystick;
}

namespace moto::game {

class fisicaandamoto;

class giradirecao : public Component {
 public:
  Ref<game::fisicaandamoto> fisicaandamoto;
  Ref<butoesdoandroid> forward;
  Ref<butoesdoandroid> backward;
  Ref<butoesdoandroid> left;
  Ref<butoesdoandroid> right;
  Ref<butoesdoandroid> wheelie;
  Ref<butoesdoandroid> wheelie1;
  Ref<FloatingJoystick> joystick;
  bool isJoystick = true;

  // Shows the joystick (mode true) or the steering and wheelie buttons (false), and stores the mode.
  void ChangeControllerMode(bool mode);
  // Moves `axis` towards 2 x value at `sensitivity`, or back to 0 at `gravity`, over this frame.
  float MobileInput(int value, float& axis, float sensitivity, float gravity, bool isRaw);

  void reflect(Fields& f) override;
  void start() override;
  void update() override;

 private:
  static int valueOf(const Ref<butoesdoandroid>& b) { return b ? b->buttonPressed : 0; }
  // The wheelie button's key or gamepad button, read even while the button is
  // hidden (joystick mode), so the gamepad's wheelie works in both modes.
  static bool heldByDevice(const Ref<butoesdoandroid>& b) { return b && b->heldByDevice(); }
  Ref<butoesdoandroid> findButton(const char* tag, const char* name) const;
};

}  // namespace moto::game
