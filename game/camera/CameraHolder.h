#pragma once
// Names the camera an object carries, for the components that look for it.
#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"

namespace moto::game {

class CameraHolder : public Component {
 public:
  Ref<GameObject> camera;
  void reflect(Fields& f) override { f("camera", camera); }
};

}  // namespace moto::game
