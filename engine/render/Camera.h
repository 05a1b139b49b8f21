#pragma once
// A camera: what a view of the scene is seen through.
#include "engine/core/Math.h"
#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"

namespace moto {

class Camera : public Component {
 public:
  float fieldOfView = 60.0f;  // vertical, degrees
  float nearClipPlane = 0.3f;
  float farClipPlane = 1000.0f;
  Color backgroundColor{0.45f, 0.6f, 0.8f, 1.0f};
  int depth = 0;  // higher draws later, over lower ones

  void reflect(Fields& f) override {
    f("fieldOfView", fieldOfView);
    f("nearClipPlane", nearClipPlane);
    f("farClipPlane", farClipPlane);
    f("backgroundColor", backgroundColor);
    f("depth", depth);
  }

  // The enabled camera tagged "MainCamera" (the first one found), or null.
  static Camera* main(World& world);
};

}  // namespace moto
