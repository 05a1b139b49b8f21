#pragma once
// The follow camera: chases its target from behind and above, turning smoothly
// to stay behind it, and pulls in when something stands between the target and
// the camera. While the free look is being dragged it keeps the player's orbit.
#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"
#include "engine/scene/GameObject.h"

namespace moto::game {

class MotoPerfectMouseLook;

class filmagens : public Component {
 public:
  Ref<GameObject> target;
  bool stuntCamera = false;
  float distance = 20;
  float height = 5;
  float heightDamping = 2;
  float lookAtHeight = 0;
  float rotationSnapTime = 0.3f;
  Vector3 lookAtVector;
  float usedDistance = 0;
  float wantedRotationAngle = 0;
  float wantedHeight = 0;
  float currentRotationAngle = 0;
  float currentHeight = 0;
  Vector3 wantedPosition;
  float yVelocity = 0;
  float zVelocity = 0;
  Ref<MotoPerfectMouseLook> perfectMouseLook;

  void reflect(Fields& f) override;
  void start() override;
  void lateUpdate() override;
};

}  // namespace moto::game
