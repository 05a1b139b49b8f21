#pragma once
// The look of a World's surroundings: the sky, the ambient light and the fog.
// One per World (world.get<RenderSettings>()); a scene sets it through the
// RenderEnvironment component ("RenderSettings" in content).
#include <memory>

#include "engine/core/Math.h"
#include "engine/scene/Object.h"

namespace moto {

class Material;
class Light;

enum class FogMode { Linear = 1, Exponential = 2, ExponentialSquared = 3 };

class RenderSettings {
 public:
  // A Sky material; null: each camera clears to its background colour.
  std::shared_ptr<Material> skybox;
  // Ambient light: from the sky above, from the ground below, blended by the
  // surface's facing.
  Color ambientSkyColor{0.52f, 0.58f, 0.68f, 1.0f};
  Color ambientGroundColor{0.30f, 0.28f, 0.26f, 1.0f};
  float ambientIntensity = 1.0f;

  bool fog = false;
  FogMode fogMode = FogMode::ExponentialSquared;
  Color fogColor{0.72f, 0.80f, 0.88f, 1.0f};
  float fogDensity = 0.01f;          // exponential modes
  float fogStartDistance = 0.0f;     // linear mode
  float fogEndDistance = 300.0f;

  // The light whose shadows and disc the sky shows; empty: the brightest one.
  Ref<Light> sun;

  // How much fog covers something `distance` metres away (0..1).
  float fogAmount(float distance) const;
};

}  // namespace moto
