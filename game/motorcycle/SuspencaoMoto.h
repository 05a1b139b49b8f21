#pragma once
// The sprung fork and swing arm. The owner's physics moves them; every network
// tick the owner publishes how far the fork travelled and how far the swing arm
// turned, and the other peers pose their copies from those two numbers.
#include "engine/core/Subscription.h"
#include "engine/physics/ConfigurableJoint.h"
#include "engine/scene/Fields.h"
#include "net/NetworkBehaviour.h"
#include "net/NetworkVariable.h"

namespace moto::game {

class fisicaandamoto;

class SuspencaoMoto : public net::NetworkBehaviour {
 public:
  Subscription t;  // the tick handler's place in the network tick
  bool enable = true;
  Ref<GameObject> fSuspension;
  Ref<GameObject> rSuspension;
  float frontSpring = 0;
  float frontDamper = 0;
  float rearSpring = 0;
  float rearDamper = 0;
  Ref<GameObject> frontSuspensionMesh;
  Ref<GameObject> spring;
  Ref<game::fisicaandamoto> fisicaandamoto;
  JointDrive fDrive;
  JointDrive rDrive;
  SoftJointLimit fLimit;
  SoftJointLimitSpring fSpring;
  Vector3 fSuspensionDirection{0, 1, 0};
  Quaternion rSuspensionAngleInitialRot;
  // Metres and degrees of travel that other peers only show: two millimetres of
  // the fork and a quarter degree of the swing arm are not seen, and the
  // road's finer shake is not worth a message a tick.
  net::NetworkVariable<float> fSuspensionElevation{this, "fSuspensionElevation", 0.0f,
                                                   {.step = 0.002f, .range = 10, .delivery = net::Delivery::WithPose}};
  net::NetworkVariable<float> rSuspensionAngle{this, "rSuspensionAngle", 0.0f,
                                               {.step = 0.25f, .range = 360, .delivery = net::Delivery::WithPose}};
  Vector3 fSuspensionInitialPos;
  Vector3 initialSpringScale;

  void reflect(Fields& f) override;
  void start() override;
  void update() override;
  void onDestroy() override;

  // The tick routine: publishes the fork's travel and the swing arm's turn (owner only).
  void Tick();
};

}  // namespace moto::game
