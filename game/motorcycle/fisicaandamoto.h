#pragma once
// The bike controller on the root of every bike: its settings, its bodies and
// joints, the input axes the mapper writes, the ride state the physics step
// derives, and the networked values the other peers show. Only the owner
// simulates; the other peers spin the wheels and show the name plate.
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Curve.h"
#include "engine/physics/ConfigurableJoint.h"
#include "engine/physics/PhysicsMaterial.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "engine/scene/Fields.h"
#include "net/FixedString.h"
#include "net/NetworkBehaviour.h"
#include "net/NetworkVariable.h"

namespace moto::game {

class duralperso;
class laelekk;
class giradirecao;

struct EngineSettings {
  int numOfGears = 0;
  float torque = 0;
  Curve accelerationCurve;
  float topSpeed = 0;
  float reversingSpeed = 0;
  int currentGear = 0;
  float gearRatio = 0;
  void reflect(Fields& f) {
    f("numOfGears", numOfGears, field::range(1, 12));
    f("torque", torque, field::range(0, 1e6));
    f("accelerationCurve", accelerationCurve);
    f("topSpeed", topSpeed, field::range(0, 200));
    f("reversingSpeed", reversingSpeed, field::range(0, 100));
    f("currentGear", currentGear, field::range(0, 12));
    f("gearRatio", gearRatio, field::range(0, 100));
    if (f.reading() && numOfGears > 0 && currentGear > numOfGears) f.fail("currentGear", "must be at most numOfGears");
  }
};

struct MotoGeometry {
  Ref<GameObject> handles;
  Ref<GameObject> fVisualWheel;
  Ref<GameObject> rVisualWheel;
  Ref<GameObject> fPhysicsWheel;
  Ref<GameObject> rPhysicsWheel;
  Ref<GameObject> HandleHandRotationObj;
  Ref<GameObject> secondaryFVisualWheel;
  Ref<GameObject> secondaryFPhysicsWheel;
  void reflect(Fields& f) {
    f("handles", handles, field::required);
    f("fVisualWheel", fVisualWheel, field::required);
    f("rVisualWheel", rVisualWheel, field::required);
    f("fPhysicsWheel", fPhysicsWheel, field::required);
    f("rPhysicsWheel", rPhysicsWheel, field::required);
    f("HandleHandRotationObj", HandleHandRotationObj);
    f("secondaryFVisualWheel", secondaryFVisualWheel);
    f("secondaryFPhysicsWheel", secondaryFPhysicsWheel);
  }
};

struct WheelFrictionSettings {
  std::shared_ptr<PhysicsMaterial> fPhysicMaterial;
  std::shared_ptr<PhysicsMaterial> rPhysicMaterial;
  Vector2 fFriction;  // x static, y dynamic
  Vector2 rFriction;
  void reflect(Fields& f) {
    f("fPhysicMaterial", fPhysicMaterial);
    f("rPhysicMaterial", rPhysicMaterial);
    f("fFriction", fFriction, field::range(0, 100));
    f("rFriction", rFriction, field::range(0, 100));
  }
};

struct AirTimeSettings {
  bool freestyle = false;
  float airTimeRotationSensitivity = 0;
  float heightThreshold = 0;
  float groundSnapSensitivity = 0;
  void reflect(Fields& f) {
    f("freestyle", freestyle);
    f("airTimeRotationSensitivity", airTimeRotationSensitivity, field::range(0, 1e3));
    f("heightThreshold", heightThreshold, field::range(0, 100));
    f("groundSnapSensitivity", groundSnapSensitivity, field::range(0, 1e3));
  }
};

struct DSCONFIG {
  float WheelieBrakeForce = 5;
  float WheelieMultiplier = 5;
  float WheelieDrag = 15;
  float wheelieAngularMultiplier = 90;
  // Nose-up pitch in degrees where the lift has eased off completely; it fades
  // over the 15 degrees below. Gravity alone cannot hold a wheelie (past the
  // balance point it only helps the front up), so without this a held wheelie
  // loops. 0: the lift is the same at every pitch.
  float wheelieCeiling = 0;
  void reflect(Fields& f) {
    f("WheelieBrakeForce", WheelieBrakeForce, field::range(0, 1e3));
    f("WheelieMultiplier", WheelieMultiplier, field::range(0, 1e3));
    f("WheelieDrag", WheelieDrag, field::range(0, 1e3));
    f("wheelieAngularMultiplier", wheelieAngularMultiplier, field::range(0, 1e4));
    f("wheelieCeiling", wheelieCeiling, field::range(0, 90));
  }
  // Share of the lift given at a nose-up pitch (degrees).
  float liftShare(float pitchUp) const {
    return wheelieCeiling > 0 ? clamp01((wheelieCeiling - pitchUp) / kWheelieFade) : 1.0f;
  }
  static constexpr float kWheelieFade = 15;
};

class fisicaandamoto : public net::NetworkBehaviour {
 public:
  EngineSettings engineSettings;
  MotoGeometry motoGeometry;
  WheelFrictionSettings wheelFrictionSettings;
  DSCONFIG dsCONFIG;
  Curve steerAngle;
  Vector2 steerControls;
  Vector3 RotationAxis;
  Curve leanCurve;
  float axisAngle = 0;
  Vector3 centerOfMassOffset;
  bool isReversing = false;
  bool isAirborne = false;
  bool stuntMode = false;
  Ref<Rigidbody> rb;
  Ref<Rigidbody> fWheelRb;
  Ref<Rigidbody> secondaryFWheelRb;
  Ref<Rigidbody> rWheelRb;
  float turnAngle = 0;
  float xQuat = 0;
  float zQuat = 0;
  float turnLeanAmount = 0;
  RaycastHit hit;
  float customSteerAxis = 0;
  float customAccelerationAxis = 0;
  float rawCustomAccelerationAxis = 0;
  // -1..1; other peers pose the rider from it: a hundredth moves the chest by 3.5 mm.
  net::NetworkVariable<float> customLeanAxis{this, "customLeanAxis", 0.0f, {.step = 0.01f, .range = 2, .delivery = net::Delivery::WithPose}};
  bool isRaw = false;
  float currentTopSpeed = 0;
  // 0..1, the weight of the rider's chest pose on other peers.
  net::NetworkVariable<float> pickUpSpeed{this, "pickUpSpeed", 0.0f, {.step = 0.01f, .range = 1, .delivery = net::Delivery::WithPose}};
  Quaternion initialLowerForkLocalRotaion;
  Quaternion initialHandlesRotation;
  Ref<ConfigurableJoint> fPhysicsWheelConfigJoint;
  Ref<ConfigurableJoint> secondaryFPhysicsWheelConfigJoint;
  Ref<ConfigurableJoint> rPhysicsWheelConfigJoint;
  Ref<duralperso> dsMPIKH;
  bool groundConformity = false;
  RaycastHit hitGround;
  Vector3 theRay;
  float groundZ = 0;
  JointDrive fDrive, rYDrive, rZDrive;
  Vector3 lastVelocity;
  Vector3 deceleration;
  Vector3 lastDeceleration;
  AirTimeSettings airTimeSettings;
  int currGear = 0;
  int prevGear = 0;
  bool changeGear = false;
  bool wheelieInput = false;
  // The player asks for a wheelie right now (stick pulled down, a wheelie
  // button or key held), written by the input mapper every frame whether or
  // not the bike is already on one. While set, the throttle's forward shift of
  // the centre of mass is left out, so a wheelie lifts before any steering;
  // the latch that keeps wheelieInput on a wheelie (an accidental one at a
  // ramp's lip too) does not set it, so that one still comes down.
  bool wheelieRequest = false;
  float wheeliePower = 0;
  float wheelieTurnAmount = 0;
  bool isOnWheelie = false;
  std::optional<float> lastAngularVelocity;
  // Radians a second; it only spins the wheels on other peers, where half a radian a second is not seen.
  net::NetworkVariable<float> deltaAngularVelocity{this, "deltaAngularVelocity", 0.0f,
                                                  {.step = 0.5f, .range = 1000, .delivery = net::Delivery::WithPose}};
  net::NetworkVariable<net::FixedString32> playerName{this, "playerName"};
  TemplateRef NamePlatePrefab;
  Ref<GameObject> NamePlate;
  net::NetworkVariable<net::FixedString512> message{this, "message"};
  Ref<game::laelekk> laelekk;
  Ref<GameObject> UserInstance;
  bool DeactivateHandles = false;
  bool isNameSet = false;
  bool lastLeft = false;

  // The local player's bike. Never cleared: after that bike is destroyed it
  // reads as empty until another owned bike starts.
  static Ref<fisicaandamoto>& Owner(World& world);
  // Every bike of the World that has woken and not been destroyed, in the
  // order they woke (inactive and disabled ones too), so per-frame code need
  // not search the World for them.
  static const std::vector<fisicaandamoto*>& Bikes(World& world);

  // The frame's roll in [0, 360) when `toggle` (stored in groundZ), else the last stored one.
  float GroundConformity(bool toggle);
  // Disengages the gear for `time` seconds.
  Routine GearChange(float time);
  // Turns each new chat message of this bike's owner into a chat line.
  void AddToConsole(const net::FixedString512& previous, const net::FixedString512& current);

  // Gear and progress through it for a speed with `gears` gears: gear g spans
  // speeds (g - 1) x gears to g x gears; the progress stays 1 in the top gear.
  static std::pair<int, float> GearFor(float speed, int gears);
  // How far above the bike its name plate is made, metres.
  static constexpr float kNamePlateHeight = 2.5f;

  // The speed the physics step used last (length of the frame body's velocity).
  float speed() const { return speed_; }
  // Where the bike meets the ground: the bottom of its lower physics wheel. The
  // air ray starts 1 m above it.
  Vector3 groundContactPoint() const;
  bool secondWheelPresent() const { return motoGeometry.secondaryFVisualWheel && motoGeometry.secondaryFPhysicsWheel; }

  void reflect(Fields& f) override;
  void awake() override;
  void start() override;
  void fixedUpdate() override;
  void update() override;
  void onDestroy() override;

 private:
  void ownerStep();
  void sideGrip(Rigidbody* wheel, const Vector2& friction);
  void wheelieTest();
  void refreshNamePlate();
  float speed_ = 0;
  int messageSub_ = 0;
};

}  // namespace moto::game
