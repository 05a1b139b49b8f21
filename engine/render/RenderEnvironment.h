#pragma once
// Scene content for the World's RenderSettings: when this component wakes (and
// whenever it is enabled again) it applies its values. Content name
// "RenderSettings":
//   {"type": "RenderSettings", "skybox": "Sky", "fog": true, "fogMode": 3,
//    "fogColor": [0.7,0.8,0.9], "fogDensity": 0.004, "ambientSkyColor": [...],
//    "ambientGroundColor": [...], "ambientIntensity": 1, "sun": "Sun"}
#include <memory>

#include "engine/render/Light.h"
#include "engine/render/RenderSettings.h"
#include "engine/scene/Component.h"

namespace moto {

class RenderEnvironment : public Component {
 public:
  std::shared_ptr<Material> skybox;
  Color ambientSkyColor{0.52f, 0.58f, 0.68f, 1.0f};
  Color ambientGroundColor{0.30f, 0.28f, 0.26f, 1.0f};
  float ambientIntensity = 1.0f;
  bool fog = false;
  FogMode fogMode = FogMode::ExponentialSquared;
  Color fogColor{0.72f, 0.80f, 0.88f, 1.0f};
  float fogDensity = 0.01f;
  float fogStartDistance = 0.0f;
  float fogEndDistance = 300.0f;
  Ref<Light> sun;

  void apply();
  void reflect(Fields& f) override;
  void onEnable() override { apply(); }
};

}  // namespace moto
