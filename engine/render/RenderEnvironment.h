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
  RenderSettings settings;  // the World's, whenever this is enabled

  void apply();
  void reflect(Fields& f) override;
  void onEnable() override { apply(); }
};

}  // namespace moto
