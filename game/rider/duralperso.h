#pragma once
// The rider's IK driver: every frame it sets the chest, hip and head
// constraint weights, moves the chest and hip targets from the bike's lean,
// pitch and wheelie, and tilts and slides the whole rider on the seat. The
// owner poses from its own bike and publishes what the other peers need;
// they pose from those values (with their own, slightly different constants).
#include "engine/core/Math.h"
#include "engine/scene/Fields.h"
#include "net/NetworkBehaviour.h"
#include "net/NetworkVariable.h"

namespace moto {
class TwoBoneIKConstraint;
class MultiParentConstraint;
class MultiAimConstraint;
}  // namespace moto

namespace moto::game {

class fisicaandamoto;
class aiaiacontrolador;

// A noise value the owner keeps running; nothing reads it into the pose.
struct NoiseProperties {
  bool useNoise = false;
  float noiseRange = 0;
  float speedScale = 0;
  void reflect(Fields& f) {
    f("useNoise", useNoise);
    f("noiseRange", noiseRange);
    f("speedScale", speedScale);
  }
};

class duralperso : public net::NetworkBehaviour {
 public:
  Ref<game::fisicaandamoto> fisicaandamoto;
  Ref<game::aiaiacontrolador> aiaiacontrolador;
  Ref<GameObject> hipIKTarget;
  Ref<GameObject> chestIKTarget;
  Vector2 chestIKRange{0, 1};
  Vector2 headIKRange{0, 1};
  Vector2 hipIKRange{0, 1};  // nothing reads it
  Ref<TwoBoneIKConstraint> chestRange;
  Ref<MultiParentConstraint> hipRange;
  Ref<MultiAimConstraint> headRange;
  Vector3 hipOffset;
  Vector3 chestOffset;
  float initialChestRotationX = 0;
  float initialHipRotationX = 0;
  // The rider's lean in degrees, only shown on other peers: a quarter degree is not seen.
  net::NetworkVariable<float> leanFowardAngle{this, "leanFowardAngle", 0.0f,
                                              {.step = 0.25f, .range = 360, .delivery = net::Delivery::WithPose}};
  net::NetworkVariable<float> leanSidewaysAngle{this, "leanSidewaysAngle", 0.0f,
                                                {.step = 0.25f, .range = 360, .delivery = net::Delivery::WithPose}};
  net::NetworkVariable<bool> isOnWheelie{this, "isOnWheelie", false};
  Vector3 impactDirection{0, 0, 1};
  net::NetworkVariable<Vector3> impactDirectionNV{this, "impactDirectionNV", Vector3{0, 0, 1}};
  float turnAngleX = 0;
  float stuntModeBody = 0;
  float wheelieFactor = 0;
  // The pose other peers draw the rider in: pitch in degrees, a 0..1 blend, a
  // height offset in metres.
  net::NetworkVariable<float> turnAngleXNV{this, "turnAngleXNV", 0.0f,
                                           {.step = 0.25f, .range = 360, .delivery = net::Delivery::WithPose}};
  net::NetworkVariable<float> stuntModeBodyNV{this, "stuntModeBodyNV", 0.0f,
                                              {.step = 0.01f, .range = 1, .delivery = net::Delivery::WithPose}};
  net::NetworkVariable<float> wheelieFactorNV{this, "wheelieFactorNV", 0.0f,
                                              {.step = 0.001f, .range = 10, .delivery = net::Delivery::WithPose}};
  Vector2 MaxMin{0, 0};
  Vector3 rotationOffset{0, 0, 0};
  NoiseProperties noiseProperties;

  // The targets the rig has but this driver leaves alone (recorded at start).
  Ref<GameObject> headTarget, leftFootTarget, rightFootTarget, rightHandTarget;

  // The owner's noise value (see NoiseProperties).
  float noise() const { return noiseSmoothed_; }

  void reflect(Fields& f) override;
  void start() override;
  void update() override;

 private:
  void wholeRider(float dt);
  void runNoise(float dt);
  float noiseSmoothed_ = 0, noiseTarget_ = 0, noiseTimer_ = 0, noiseInterval_ = 1;
  int noiseCounter_ = 0;
  bool started_ = false;
};

}  // namespace moto::game
