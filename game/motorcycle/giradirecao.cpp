#include "game/motorcycle/giradirecao.h"

#include "engine/platform/Preferences.h"
#include "engine/scene/World.h"
#include "engine/ui/FloatingJoystick.h"
#include "game/motorcycle/fisicaandamoto.h"
#include "game/rider/mlkcaido.h"

namespace moto::game {

void giradirecao::reflect(Fields& f) {
  f("forward", forward);
  f("wheelie", wheelie);
  f("wheelie1", wheelie1);
}

Ref<butoesdoandroid> giradirecao::findButton(const char* tag, const char* name) const {
  // Shown or hidden: the mode switch hides the other mode's controls, and a
  // later bike (a respawn) or a later switch must still find them. A shown one
  // wins over a hidden one of the same name.
  butoesdoandroid* hidden = nullptr;
  for (butoesdoandroid* b : world().findObjectsOfType<butoesdoandroid>(true)) {
    const GameObject& g = b->gameObject();
    if (tag ? g.tag() != tag : g.name() != name) continue;
    if (g.activeInHierarchy()) return b;
    if (!hidden) hidden = b;
  }
  return hidden;
}

void giradirecao::start() {
  backward = findButton("Backward", nullptr);
  left = findButton("Left", nullptr);
  right = findButton("Right", nullptr);
  // A spawned bike cannot name scene objects in its template: it finds the
  // drive and wheelie buttons of the ride's screen by their names.
  if (!forward) forward = findButton(nullptr, "Forward");
  if (!wheelie) wheelie = findButton(nullptr, "Wheelie");
  if (!wheelie1) wheelie1 = findButton(nullptr, "Wheelie1");
  fisicaandamoto = getComponent<game::fisicaandamoto>();
  joystick = world().findObjectOfType<FloatingJoystick>();
  if (!joystick) joystick = world().findObjectOfType<FloatingJoystick>(true);
  Ref<game::fisicaandamoto>& owner = game::fisicaandamoto::Owner(world());
  if (owner)
    if (auto* mapper = owner->getComponent<giradirecao>())
      mapper->ChangeControllerMode(world().get<Preferences>().getInt("jm", 1) == 1);
}

void giradirecao::ChangeControllerMode(bool mode) {
  isJoystick = mode;
  if (joystick) joystick->gameObject().setActive(mode);
  for (auto* b : {&left, &right, &wheelie})
    if (*b) (*b)->gameObject().setActive(!mode);
  world().get<Preferences>().setInt("jm", mode ? 1 : 0);
}

float giradirecao::MobileInput(int value, float& axis, float sensitivity, float gravity, bool isRaw) {
  const float dt = world().time().deltaTime();
  const float r = 2.0f * static_cast<float>(value);
  if (isRaw) {
    axis = r;
  } else if (r != 0.0f) {
    axis = clamp(axis + r * sensitivity * dt, -1.0f, 1.0f);
  } else {
    float s = axis >= 0.0f ? 1.0f : -1.0f;
    axis = s * clamp01(std::fabs(axis) - dt * gravity);
  }
  return axis;
}

void giradirecao::update() {
  // Only the owner's physics reads the axes, and only the owner may write the lean.
  if (!fisicaandamoto || !fisicaandamoto->isOwner()) return;
  game::fisicaandamoto& bike = *fisicaandamoto;
  const float dt = world().time().deltaTime();
  Ref<game::fisicaandamoto>& owner = game::fisicaandamoto::Owner(world());
  const bool ownerOnWheelie = owner && owner->isOnWheelie;
  // Nobody on the bike (got off, or thrown): nobody works its throttle or brake.
  auto* crash = getComponent<mlkcaido>();
  const bool ridden = !crash || (crash->onBike && !crash->dislodged.value());

  if (isJoystick) {
    const int drive = ridden ? valueOf(forward) + valueOf(backward) : 0;
    MobileInput(drive, bike.customAccelerationAxis, 1, 1, false);
    bike.rawCustomAccelerationAxis = 2.0f * static_cast<float>(drive);
    const float h = joystick ? joystick->horizontal() : 0.0f;
    const float v = joystick ? joystick->vertical() : 0.0f;
    const float k = clamp01(2.5f * dt);
    bike.customLeanAxis = bike.customLeanAxis.value() + (h - bike.customLeanAxis.value()) * k;
    bike.customSteerAxis = bike.customSteerAxis + (h - bike.customSteerAxis) * k;
    bike.wheelieRequest = ridden && (v < -0.5f || heldByDevice(wheelie));
    if (!ownerOnWheelie) bike.wheelieInput = bike.wheelieRequest;
    return;
  }
  const int steer = valueOf(left) + valueOf(right);
  MobileInput(steer, bike.customSteerAxis, bike.steerControls.x, bike.steerControls.y, false);
  const int drive = ridden ? valueOf(forward) + valueOf(wheelie1) + valueOf(backward) : 0;
  MobileInput(drive, bike.customAccelerationAxis, 1, 1, false);
  float lean = bike.customLeanAxis.value();
  MobileInput(steer, lean, bike.steerControls.x, bike.steerControls.y, false);
  bike.rawCustomAccelerationAxis = 2.0f * static_cast<float>(drive);
  bike.wheelieRequest = ridden && valueOf(wheelie) != 0;
  if (!ownerOnWheelie) bike.wheelieInput = bike.wheelieRequest;
  bike.customLeanAxis = lean;
}

}  // namespace moto::game
