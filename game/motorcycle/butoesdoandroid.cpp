#include "game/motorcycle/butoesdoandroid.h"

#include "engine/scene/World.h"

namespace moto::game {

void butoesdoandroid::reflect(Fields& f) {
  f("direction", direction);
  keyName_ = keyName(buttonPress);
  f("buttonPress", keyName_);
  Key k = keyFromName(keyName_);
  if (k == Key::None && keyName_ != "None" && !keyName_.empty()) f.fail("buttonPress", "unknown key '" + keyName_ + "'");
  buttonPress = k;
}

void butoesdoandroid::update() {
  if (stop) return;
  buttonPressed = world().get<Input>().getKey(buttonPress) ? direction : 0;
}

void butoesdoandroid::onPointerDown(const PointerEvent&) {
  stop = true;
  buttonPressed = direction;
}

void butoesdoandroid::onPointerUp(const PointerEvent&) {
  buttonPressed = 0;
  stop = false;
}

}  // namespace moto::game
