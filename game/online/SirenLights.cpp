/*
 * Gathers the bike's switches once at start; each frame the colour follows from their state and
 * the frame time, and objects are touched only when it changes.
 */
#include "game/online/SirenLights.h"

#include <cmath>

#include "engine/scene/World.h"
#include "game/online/SireneController.h"

namespace moto::game {

void SirenLights::start() {
  // The switches sit anywhere in the bike.
  for (SirenSwitch* s : transform().root()->gameObject().getComponentsInChildren<SirenSwitch>(true))
    switches_.push_back(s);
  show(0);
}

bool SirenLights::sirenOn() const {
  for (auto& s : switches_)
    if (s && s->isSireneActive.value()) return true;
  return false;
}

void SirenLights::update() {
  int which = 0;
  if (sirenOn()) {
    const double cycle = world().time().frameTime() * static_cast<double>(flashHz);
    // The cycle's fraction picks the colour: at 2.5 Hz, 1.1 s gives 2.75, so 0.75 and blue.
    which = cycle - std::floor(cycle) < 0.5 ? 1 : 2;
  }
  if (which != lit_) show(which);
}

void SirenLights::show(int which) {
  lit_ = which;
  for (auto& g : red)
    if (g) g->setActive(which == 1);
  for (auto& g : blue)
    if (g) g->setActive(which == 2);
}

}  // namespace moto::game
