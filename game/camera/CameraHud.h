#pragma once
// Small components around the cameras and the on-screen display: the chase /
// helmet camera switch, the follow camera's target chooser, the garage orbit by
// touch, the speedometer, a visibility follower, the turning sky and a camera
// holder.
#include <optional>
#include <string>

#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"

namespace moto {
class Camera;
class Rigidbody;
}  // namespace moto

namespace moto::game {

class fisicaandamoto;
class filmagens;

// The garage's orbiting camera rig: its horizontal axis value is the orbit heading.
struct GarageOrbit {
  float* horizontalAxis = nullptr;
};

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

class mlkcaido;

class quantidadefps : public Component {
 public:
  Ref<GameObject> target;
  Ref<GameObject> externalCharacter;
  Ref<game::filmagens> filmagens;
  Ref<game::mlkcaido> motoStatus;

  void reflect(Fields& f) override;
  void start() override;
  void lateUpdate() override;
};

class dagraocamera2 : public Component {
 public:
  std::optional<float> lastX;
  void fixedUpdate() override;
};

class VelocimetroDigital : public Component {
 public:
  Ref<GameObject> textoVelocidade;
  Ref<Rigidbody> rb;
  Ref<GameObject> SAIR;

  void reflect(Fields& f) override;
  void update() override;
  // The speedometer's text for a speed in metres per second.
  static std::string reading(float metresPerSecond);
};

class AtivarVelo : public Component {
 public:
  Ref<GameObject> objetoAtivador;
  Ref<GameObject> objetoAtivado;
  void reflect(Fields& f) override;
  void update() override;
};

class MoveSkyx : public Component {
 public:
  float speed = 0.5f;
  std::string propertyName = "_Rotation";
  void reflect(Fields& f) override;
  void update() override;
};

class CameraHolder : public Component {
 public:
  Ref<GameObject> camera;
  void reflect(Fields& f) override { f("camera", camera); }
};

}  // namespace moto::game
