#pragma once
// A directional light (the sun): it shines along its object's forward (+z).
// The first one with shadows casts them through a shadow map.
#include "engine/core/Math.h"
#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"

namespace moto {

enum class LightShadows { None = 0, Hard = 1, Soft = 2 };

class Light : public Component {
 public:
  Color color{1.0f, 0.96f, 0.88f, 1.0f};
  float intensity = 1.0f;
  LightShadows shadows = LightShadows::Soft;
  float shadowStrength = 1.0f;    // 0 no darkening .. 1 full
  float shadowBias = 0.05f;       // metres along the light, against shadow acne
  float shadowNormalBias = 0.4f;  // shadow texels along the surface normal

  Vector3 direction() const;

  void reflect(Fields& f) override {
    f("color", color, field::range(0, 8));
    f("intensity", intensity, field::range(0, 100));
    f("shadows", shadows, field::range(0, 2));
    f("shadowStrength", shadowStrength, field::range(0, 1));
    f("shadowBias", shadowBias, field::range(0, 2));
    f("shadowNormalBias", shadowNormalBias, field::range(0, 3));
  }
  void onEnable() override;
  void onDisable() override;
};

}  // namespace moto
