/*
 * Drives what a rider and bike show during maneuvers. ChangeManobra turns a key or a control into
 * an index written to the local bike's active value, and fazacrobacias answers each change by
 * switching the old maneuver off and the new one on, with -1 meaning normal riding. The other
 * components stand alone: finger poses, tyre smoke that follows a shared button state, removal of
 * parts on peers that don't own the object, and a random choice of one object.
 */
#include <algorithm>
#include <functional>

#include "engine/anim/MultiParentConstraint.h"
#include "engine/anim/TwoBoneIKConstraint.h"
#include "engine/render/ParticleSystem.h"
#include "engine/scene/World.h"
#include "game/motorcycle/butoesdoandroid.h"
#include "game/motorcycle/fisicaandamoto.h"
#include "game/rider/Manobra.h"
#include "game/rider/duralperso.h"
#include "game/rider/fazacrobacias.h"
#include "game/rider/quenolcontrole.h"

namespace moto::game {

// ------------------------------------------------------------ hand pose

void quenolcontrole::start() {
  // Depth-first over the whole hierarchy below the hand. The rotations found now are the closed
  // pose, and rotations[i] belongs to fingers[i], so the two lists must keep the same order.
  std::function<void(Transform&)> walk = [&](Transform& t) {
    for (Transform* c : t.children()) {
      fingers.push_back(&c->gameObject());
      walk(*c);
    }
  };
  walk(transform());
  for (auto& f : fingers) rotations.push_back(f->transform().localRotation());
}

void quenolcontrole::lateUpdate() {
  for (size_t i = 0; i < fingers.size(); ++i)
    if (GameObject* f = fingers[i].get()) f->transform().setLocalRotation(isHandOpen ? Quaternion::identity() : rotations[i]);
}

// ------------------------------------------------------------ selector

void fazacrobacias::reflect(Fields& f) { f("manobras", manobras); }

void fazacrobacias::awake() {
  // A peer's index past the list is a bad message, refused before it lands.
  active.accept = [this](const int32_t& v) { return v >= -1 && v < static_cast<int>(manobras.size()); };
}

void fazacrobacias::start() {
  subscription_ = active.onValueChanged.subscribe([this](const int32_t& a, const int32_t& b) { OnChange(a, b); });
  for (auto& m : manobras)
    if (m) m->setEnabled(false);
  // Applies a value that was set before this component subscribed. With active still at -1 the
  // call returns at once, leaving the maneuvers disabled.
  OnChange(-1, active.value());
}

void fazacrobacias::onDestroy() { active.onValueChanged.unsubscribe(subscription_); }

// The old maneuver is undone before the new one starts. An index outside the list, -1 included,
// gives a null maneuver and skips that half.
void fazacrobacias::OnChange(int last, int curr) {
  if (last == curr) return;
  auto at = [&](int i) -> Manobra* {
    return i >= 0 && i < static_cast<int>(manobras.size()) ? manobras[static_cast<size_t>(i)].get() : nullptr;
  };
  fisicaandamoto* bike = gameObject().getComponent<fisicaandamoto>();
  if (Manobra* m = at(last)) {
    if (m->progress.value() > 0) m->ResetMember();
    // A switched-off maneuver poses nothing more: an open hand would stay open.
    m->ResetHands();
    m->setEnabled(false);
  }
  // Back to normal riding: the rider's own duralperso takes over again, the handles are released
  // and the constraints return to full weight. Progress is written by the owner alone, as the
  // other peers receive it.
  if (curr == -1) {
    if (Manobra* m = at(last)) m->setEnabled(false);
    if (auto* ik = gameObject().getComponentInChildren<duralperso>(true)) ik->setEnabled(true);
    if (bike) bike->DeactivateHandles = false;
    if (Manobra* m = at(last)) {
      for (auto& mem : m->members) {
        if (auto* c = mem.objectRig.get()) c->setWeight(1);
        if (auto* c = mem.objectRig2.get()) c->setWeight(1);
      }
      if (m->isOwner()) m->progress = 0.0f;
    }
    return;
  }
  if (Manobra* m = at(curr)) {
    m->setEnabled(true);
    // Progress may already be above zero when the maneuver is switched on, and then the handles
    // must go at once.
    if (m->progress.value() > 0 && m->DeactivateHandles && bike) bike->DeactivateHandles = true;
  } else {
    world().log().error(describe() + ": there is no maneuver " + std::to_string(curr));
  }
}

// The key is stored by name: the current one is offered as text and whatever comes back is parsed
// again. An empty text or "None" means no key; another name that parses to None is reported.
void ChangeManobra::reflect(Fields& f) {
  f("manobra", manobra);
  std::string text = keyName(key);
  f("key", text);
  key = keyFromName(text);
  if (key == Key::None && text != "None" && !text.empty()) f.fail("key", "unknown key '" + text + "'");
}

void ChangeManobra::update() {
  if (key != Key::None && world().get<Input>().getKeyDown(key)) SetManobra();
}

void ChangeManobra::SetManobra() {
  fisicaandamoto* bike = fisicaandamoto::Owner(world()).get();
  if (!bike) return;
  // Assigning active is what triggers OnChange(), so nothing is switched here directly.
  if (auto* sel = bike->gameObject().getComponent<fazacrobacias>()) sel->active = manobra;
}

// ------------------------------------------------------------ particles

float voandoparti::Emission(float t) { return t > 50 ? (t - 50) * 8 : 0.0f; }

void voandoparti::reflect(Fields& f) { f("ps", ps); }

void voandoparti::start() {
  mb = gameObject().getComponent<butoesdoandroid>();
  // On a bike, the smoke is its own and every peer shows it; the owner's
  // ride screen holds the button, which a spawned bike finds by its name.
  if (!mb && isOwner()) {
    for (butoesdoandroid* b : world().findObjectsOfType<butoesdoandroid>(true))
      if (b->gameObject().name() == "Smoke") {
        mb = b;
        break;
      }
  }
  if (ps) ps->play();
}

void voandoparti::fixedUpdate() {
  // The owner writes the shared button state; the other peers read it and each works out its own
  // temperature.
  if (isOwner()) buttonPressed = mb && mb->buttonPressed > 0;
  const float h = world().time().deltaTime();
  const bool on = buttonPressed.value();
  const float target = on ? 100.0f : 0.0f;
  // Warming is five times slower than cooling. With a step of 0.02, the first step from 0 adds
  // 0.4, and the first one down from 100 takes off 2. The clamp below keeps a long step from
  // overshooting the target.
  const float rate = on ? h / 5 : h;
  temperature += (target - temperature) * clamp01(rate);
  if (ps) ps->emissionRate = Emission(temperature);
}

// ------------------------------------------------------------ owner-only parts

void tiraosobjetos::reflect(Fields& f) {
  f("components", components);
  f("objects", objects);
}

void tiraosobjetos::start() {
  if (isOwner()) return;
  for (auto& e : components) {
    GameObject* o = e.object.get();
    if (!o) continue;
    Component* found = nullptr;
    for (auto& c : o->components())
      if (c->typeName() == e.type) {
        found = c.get();
        break;
      }
    if (found) world().destroy(found);
    else world().log().error(describe() + ": no " + e.type + " on " + o->name() + " to remove");
  }
  for (auto& o : objects)
    if (GameObject* g = o.get()) world().destroy(g);
}

// ------------------------------------------------------------ random pick

void scriptdeanimacao::reflect(Fields& f) { f("Animations", Animations); }

void scriptdeanimacao::awake() {
  if (Animations.empty()) return;
  // The upper bound is exclusive, so the pick is a valid index. The other entries are not switched
  // off here.
  chosen = world().random().range(0, static_cast<int>(Animations.size()));
  if (GameObject* g = Animations[static_cast<size_t>(chosen)].get()) g->setActive(true);
}

}  // namespace moto::game
