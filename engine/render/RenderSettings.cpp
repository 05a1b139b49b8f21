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

void RenderEnvironment::apply() { world().get<RenderSettings>() = settings; }

void RenderEnvironment::reflect(Fields& f) {
  f("skybox", settings.skybox);
  f("ambientSkyColor", settings.ambientSkyColor);
  f("ambientGroundColor", settings.ambientGroundColor);
  f("ambientIntensity", settings.ambientIntensity);
  f("fog", settings.fog);
  f("fogMode", settings.fogMode);
  f("fogColor", settings.fogColor);
  f("fogDensity", settings.fogDensity);
  f("fogStartDistance", settings.fogStartDistance);
  f("fogEndDistance", settings.fogEndDistance);
  f("sun", settings.sun);
}

}  // namespace moto
