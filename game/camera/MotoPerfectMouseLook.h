#pragma once
// Free look: dragging the pointer orbits the camera; with autoRotate, a settled
// drag hands the view back to the follow camera.
#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"

namespace moto::game {

class MotoPerfectMouseLook : public Component {
 public:
  Vector2 _mouseAbsolute;
  Vector2 _smoothMouse;
  Vector2 clampInDegrees{360, 180};
  Vector2 sensitivity{2, 2};
  Vector2 smoothing{3, 3};
  Vector2 targetDirection;
  Vector2 targetCharacterDirection;
  bool movement = false;
  bool autoRotate = false;

  void reflect(Fields& f) override;
  void start() override;
  void lateUpdate() override;
};

}  // namespace moto::game
