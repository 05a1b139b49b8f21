#pragma once
// The chase / helmet camera switch: one of two cameras is on, and the helmet
// shows with the first; the second one's pitch follows the bike's wheelie.
#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"

namespace moto {
class Camera;
}  // namespace moto

namespace moto::game {

class fisicaandamoto;

class mudancasfilmadora : public Component {
 public:
  Ref<Camera> camera1;
  Ref<Camera> camera2;
  Ref<GameObject> capacete;
  Ref<fisicaandamoto> mt;
  bool isCamera1Active = true;
  Vector3 cameraOffWheelieOffset{10, 0, 0};

  void reflect(Fields& f) override;
  void start() override;
  void update() override;
  void SwitchCamera();
};

}  // namespace moto::game
