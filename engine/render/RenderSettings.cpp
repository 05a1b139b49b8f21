#include "engine/render/RenderSettings.h"

#include <cmath>

#include "engine/render/Material.h"
#include "engine/render/RenderEnvironment.h"
#include "engine/render/Renderer.h"
#include "engine/scene/World.h"

namespace moto {

float RenderSettings::fogAmount(float d) const {
  if (!fog) return 0.0f;
  switch (fogMode) {
    case FogMode::Linear: {
      float span = fogEndDistance - fogStartDistance;
      return span <= 1e-6f ? (d >= fogEndDistance ? 1.0f : 0.0f) : clamp01((d - fogStartDistance) / span);
    }
    case FogMode::Exponential:
      return clamp01(1.0f - std::exp(-fogDensity * d));
    case FogMode::ExponentialSquared: {
      float x = fogDensity * d;
      return clamp01(1.0f - std::exp(-x * x));
    }
  }
  return 0.0f;
}

void RenderEnvironment::apply() {
  RenderSettings& s = world().get<RenderSettings>();
  s.skybox = skybox;
  s.ambientSkyColor = ambientSkyColor;
  s.ambientGroundColor = ambientGroundColor;
  s.ambientIntensity = ambientIntensity;
  s.fog = fog;
  s.fogMode = fogMode;
  s.fogColor = fogColor;
  s.fogDensity = fogDensity;
  s.fogStartDistance = fogStartDistance;
  s.fogEndDistance = fogEndDistance;
  s.sun = sun;
}

void RenderEnvironment::reflect(Fields& f) {
  registerRenderAssets(world());
  f("skybox", skybox);
  f("ambientSkyColor", ambientSkyColor);
  f("ambientGroundColor", ambientGroundColor);
  f("ambientIntensity", ambientIntensity);
  f("fog", fog);
  f("fogMode", fogMode);
  f("fogColor", fogColor);
  f("fogDensity", fogDensity);
  f("fogStartDistance", fogStartDistance);
  f("fogEndDistance", fogEndDistance);
  f("sun", sun);
}

}  // namespace moto
