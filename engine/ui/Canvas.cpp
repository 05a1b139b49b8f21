/*
 * Works out how many pixels one canvas unit takes on a given screen, and keeps the canvas listed
 * with UiSystem from onEnable to onDisable.
 */
#include "engine/ui/Canvas.h"

#include <cmath>

#include "engine/scene/Fields.h"
#include "engine/scene/World.h"
#include "engine/ui/UiSystem.h"

namespace moto {

void Canvas::reflect(Fields& f) {
  f("referenceResolution", referenceResolution, field::range(1, 100000));
  f("matchWidthOrHeight", matchWidthOrHeight, field::range(0, 1));
  f("scaleWithScreenSize", scaleWithScreenSize);
  f("scaleFactor", scaleFactor, field::range(0.01, 100));
  f("sortingOrder", sortingOrder, field::range(-32768, 32767));
}

float Canvas::scaleFor(float w, float h) const {
  // Sizes of zero or less would break the logarithms below, so they take the fixed factor too, or
  // 1 if that is not positive.
  if (!scaleWithScreenSize || referenceResolution.x <= 0 || referenceResolution.y <= 0 || w <= 0 || h <= 0)
    return scaleFactor > 0 ? scaleFactor : 1.0f;
  // Blend in log space, so that halving one side and doubling the other
  // balances out.
  const float lw = std::log2(w / referenceResolution.x);
  const float lh = std::log2(h / referenceResolution.y);
  const float m = clamp01(matchWidthOrHeight);
  // A 2560x720 screen against 1280x720 gives lw = 1 and lh = 0; with m = 0.5 the scale is 2^0.5,
  // about 1.41.
  return std::exp2(lw + (lh - lw) * m);
}

bool Canvas::isRoot() const {
  for (const Transform* t = transform().parent(); t; t = t->parent())
    if (t->gameObject().getComponent<Canvas>()) return false;
  return true;
}

void Canvas::awake() { world().get<UiSystem>(); }
void Canvas::onEnable() { world().get<UiSystem>().addCanvas(this); }
void Canvas::onDisable() {
  if (auto* ui = world().tryGet<UiSystem>()) ui->removeCanvas(this);
}

}  // namespace moto
