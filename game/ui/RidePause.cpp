/*
 * Couples the pause panel to the time scale: Pause shows the panel and stops time, Resume reverses
 * both. The panel's active state decides what counts as paused, while pausedByMe_ remembers that
 * time was stopped here, so update can restart it once the panel is closed by other means.
 */
#include "game/ui/RidePause.h"

#include "engine/scene/World.h"
#include "game/camera/mudancasfilmadora.h"
#include "game/motorcycle/fisicaandamoto.h"

namespace moto::game {

void RidePause::update() {
  // The panel's own close button resumes the ride too.
  if (pausedByMe_ && !paused()) Resume();
}

// DesktopControls::LeaveRide does not touch the time scale, so a ride left while paused relies on
// this reset.
void RidePause::onDestroy() { world().time().setTimeScale(1); }

void RidePause::Pause() {
  if (pausePanel) pausePanel->setActive(true);
  world().time().setTimeScale(0);
  pausedByMe_ = true;
}

void RidePause::Resume() {
  if (pausePanel) pausePanel->setActive(false);
  world().time().setTimeScale(1);
  pausedByMe_ = false;
}

void RidePause::TogglePause() { paused() ? Resume() : Pause(); }

void RidePause::BackToMenu() {
  world().time().setTimeScale(1);
  world().loadScene(menuScene);
}

void RidePause::SwitchCamera() {
  fisicaandamoto* bike = fisicaandamoto::Owner(world()).get();
  if (!bike) return;
  if (auto* sw = bike->gameObject().getComponentInChildren<mudancasfilmadora>()) sw->SwitchCamera();
}

}  // namespace moto::game
