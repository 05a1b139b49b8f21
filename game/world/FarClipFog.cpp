/*
 * Ties fog density to the main camera's far clip. start records the scene's own density before
 * lateUpdate overwrites it; lateUpdate then recomputes the fog every frame, so a changed far clip
 * takes effect at once.
 */
#include "game/world/FarClipFog.h"

#include <algorithm>
#include <cmath>

#include "engine/platform/Preferences.h"
#include "engine/render/Camera.h"
#include "engine/render/RenderSettings.h"
#include "engine/scene/World.h"

namespace moto::game {

float FarClipFog::densityFor(float far, float hiddenShare) {
  // Squared exponential: visibility exp(-(d x)^2) = 1 - hidden at x = far.
  const float h = std::clamp(hiddenShare, 0.0f, 0.9999f);
  // For 0.98 hidden at 1000 m this gives sqrt(3.912) / 1000, about 0.00198; at 100 m it is ten
  // times that. The clamp on h keeps the logarithm finite.
  return std::sqrt(-std::log(1 - h)) / std::max(far, 1.0f);
}

void FarClipFog::start() {
  sceneDensity_ = world().get<RenderSettings>().fogDensity;
  if (!applyPreference) return;
  if (Camera* c = Camera::main(world()))
    c->farClipPlane = std::clamp(world().get<Preferences>().getFloat("RenderDistance", 1000), 100.0f, 1000.0f);
}

void FarClipFog::lateUpdate() {
  Camera* c = Camera::main(world());
  if (!c) return;
  RenderSettings& rs = world().get<RenderSettings>();
  // Covers a first lateUpdate without a recorded density; negative means not yet recorded.
  if (sceneDensity_ < 0) sceneDensity_ = rs.fogDensity;
  rs.fog = true;
  rs.fogMode = FogMode::ExponentialSquared;
  // Compares with the recorded density, not the current one, so the fog can thin again when the
  // far clip grows.
  rs.fogDensity = std::max(sceneDensity_, densityFor(c->farClipPlane, hidden));
}

}  // namespace moto::game
