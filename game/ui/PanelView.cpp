/*
 * Fits a camera's viewport to a panel's frame, on enabling and again in each late update, so the
 * view follows a moved panel or resized window.
 */
#include "game/ui/PanelView.h"

#include <algorithm>

#include "engine/input/Screen.h"
#include "engine/render/Camera.h"
#include "engine/scene/World.h"
#include "engine/ui/RectTransform.h"

namespace moto::game {

void PanelView::place() {
  if (!camera || !frame) return;
  auto* cam = camera->getComponent<Camera>();
  auto* rect = frame->getComponent<RectTransform>();
  const Screen& screen = world().get<Screen>();
  if (!cam || !rect || screen.width <= 0 || screen.height <= 0) return;
  // Screen pixels from the top left to the camera's fractions from the bottom left.
  const ScreenRect r = rect->screenRect();
  const float w = static_cast<float>(screen.width), h = static_cast<float>(screen.height);
  const float x0 = std::clamp(r.x / w, 0.0f, 1.0f), x1 = std::clamp((r.x + r.width) / w, 0.0f, 1.0f);
  // The vertical axis flips: on a screen 1000 high, a frame at y 100 and 300 tall gives y0 0.6 and
  // y1 0.9.
  const float y0 = std::clamp(1 - (r.y + r.height) / h, 0.0f, 1.0f), y1 = std::clamp(1 - r.y / h, 0.0f, 1.0f);
  cam->rect = {x0, y0, x1 - x0, y1 - y0};
  // Switched on only after its rectangle is set, so it doesn't start with an old one.
  if (!camera->activeSelf()) camera->setActive(true);
}

void PanelView::onDisable() {
  if (camera && camera->activeSelf()) camera->setActive(false);
}

}  // namespace moto::game
