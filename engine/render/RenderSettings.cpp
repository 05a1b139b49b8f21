/*
 * Computes how much fog covers a given distance and lets a scene component replace the World's
 * settings. apply assigns the component's copy as a whole, so a field that content leaves out also
 * overwrites the World's value, with whatever the component holds.
 */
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
      // A span of zero or less can't be divided by, so the ramp becomes a step at the end
      // distance. With start 0 and end 300, d = 75 gives 0.25.
      return span <= 1e-6f ? (d >= fogEndDistance ? 1.0f : 0.0f) : clamp01((d - fogStartDistance) / span);
    }
    case FogMode::Exponential:
      return clamp01(1.0f - std::exp(-fogDensity * d));
    case FogMode::ExponentialSquared: {
      float x = fogDensity * d;
      // Squaring keeps near things clearer: density 0.01 at 50 m gives about 0.22, against 0.39 in
      // the plain exponential mode.
      return clamp01(1.0f - std::exp(-x * x));
    }
  }
  return 0.0f;
}

void RenderEnvironment::apply() { world().get<RenderSettings>() = settings; }

void RenderEnvironment::reflect(Fields& f) {
  f("skybox", settings.skybox);
  f("ambientSkyColor", settings.ambientSkyColor, field::range(0, 8));
  f("ambientGroundColor", settings.ambientGroundColor, field::range(0, 8));
  f("ambientIntensity", settings.ambientIntensity, field::range(0, 8));
  f("fog", settings.fog);
  f("fogMode", settings.fogMode, field::range(1, 3));
  f("fogColor", settings.fogColor, field::range(0, 1));
  f("fogDensity", settings.fogDensity, field::range(0, 10));
  f("fogStartDistance", settings.fogStartDistance, field::range(0, 1e6));
  f("fogEndDistance", settings.fogEndDistance, field::range(0, 1e6));
  f("sun", settings.sun);
}

}  // namespace moto
