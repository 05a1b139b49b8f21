/*
 * Simulates a motorcycle on its owner's peer and shows it on the others. awake() registers the
 * bike; start() caches the wheel bodies and joints that the later steps use unchecked. On the
 * owner, fixedUpdate() runs ownerStep(), which turns the input axes into gears, forces, lean and
 * wheelie torque, and update() eases the rider's lean and tests with two rays for a wheelie, a
 * result the next physics step reads. Other peers turn the wheels from the published spin and keep
 * the name plate current.
 */
#include "game/motorcycle/fisicaandamoto.h"

#include <algorithm>
#include <cmath>

#include "engine/physics/BoxCollider.h"
#include "engine/physics/SphereCollider.h"
#include "engine/platform/Preferences.h"
#include "engine/render/Camera.h"
#include "engine/scene/World.h"
#include "game/camera/filmagens.h"
#include "game/motorcycle/WorldEdge.h"
#include "game/online/laelekk.h"
#include "game/rider/duralperso.h"
#include "game/ui/TextDisplay.h"
#include "net/NetworkObject.h"

namespace moto::game {

namespace {
// One set per World. Bikes holds plain pointers, so each bike that awake() adds must be erased in
// onDestroy().
struct BikeStatics {
  Ref<fisicaandamoto> Owner;
  std::vector<fisicaandamoto*> Bikes;
};
}  // namespace

Ref<fisicaandamoto>& fisicaandamoto::Owner(World& world) { return world.get<BikeStatics>().Owner; }
const std::vector<fisicaandamoto*>& fisicaandamoto::Bikes(World& world) { return world.get<BikeStatics>().Bikes; }

void fisicaandamoto::reflect(Fields& f) {
  f("engineSettings", engineSettings);
  f("motoGeometry", motoGeometry);
  f("wheelFrictionSettings", wheelFrictionSettings);
  f("dsCONFIG", dsCONFIG);
  f("steerAngle", steerAngle);
  f("steerControls", steerControls);
  f("RotationAxis", RotationAxis, field::range(-1, 1));
  f("leanCurve", leanCurve);
  f("axisAngle", axisAngle, field::range(-360, 360));
  f("centerOfMassOffset", centerOfMassOffset, field::range(-10, 10));
  f("groundConformity", groundConformity, field::range(0, 1e3));
  f("airTimeSettings", airTimeSettings);
  f("wheelieTurnAmount", wheelieTurnAmount, field::range(-1e3, 1e3));
  f("NamePlatePrefab", NamePlatePrefab);
  f("UserInstance", UserInstance);
}

void fisicaandamoto::awake() {
  world().get<BikeStatics>().Bikes.push_back(this);
  // Each bike asks for this, as none knows whether it is the first; repeating it changes nothing.
  catchRunawayBikes(world());
  // The server takes a sender's chat lines at the chat's rate; the rest are bad messages.
  message.accept = [this](const net::FixedString512&) {
    // Peers other than the server accept the line at once, without asking the chat's rate limit.
    return !isServer() || game::laelekk::TakeChatLine(world(), ownerClientId(), networkManager().time());
  };
  // A bike always wakes level: heading kept, pitch and roll dropped.
  Vector3 e = transform().eulerAngles();
  transform().setRotation(Quaternion::euler(0, e.y, 0));
}

void fisicaandamoto::start() {
  laelekk = world().findObjectOfType<game::laelekk>();
  // The callback captures this bike, so the id is kept for onDestroy() to unsubscribe with.
  messageSub_ = message.onValueChanged.subscribe(
      [this](const net::FixedString512& prev, const net::FixedString512& now) { AddToConsole(prev, now); });

  if (isOwner()) {
    if (Camera* cam = Camera::main(world()))
      if (auto* follow = cam->gameObject().getComponent<filmagens>()) follow->target = &gameObject();
  }

  rb = getComponent<Rigidbody>();
  // Lifts the engine's cap on spin for the frame, and below for the wheels: a wheel of 0.3 m
  // radius at 30 m/s has to turn at 100 radians a second.
  rb->setMaxAngularVelocity(kInfinity);
  fWheelRb = motoGeometry.fPhysicsWheel->getComponent<Rigidbody>();
  fWheelRb->setMaxAngularVelocity(kInfinity);
  if (secondWheelPresent()) {
    secondaryFWheelRb = motoGeometry.secondaryFPhysicsWheel->getComponent<Rigidbody>();
    secondaryFWheelRb->setMaxAngularVelocity(kInfinity);
  }
  rWheelRb = motoGeometry.rPhysicsWheel->getComponent<Rigidbody>();
  rWheelRb->setMaxAngularVelocity(kInfinity);
  currentTopSpeed = engineSettings.topSpeed;
  initialHandlesRotation = motoGeometry.handles->transform().localRotation();

  fPhysicsWheelConfigJoint = motoGeometry.fPhysicsWheel->getComponent<ConfigurableJoint>();
  if (secondWheelPresent())
    secondaryFPhysicsWheelConfigJoint = motoGeometry.secondaryFPhysicsWheel->getComponent<ConfigurableJoint>();
  rPhysicsWheelConfigJoint = motoGeometry.rPhysicsWheel->getComponent<ConfigurableJoint>();

  auto& physics = world().get<PhysicsWorld>();
  auto* frameBox = getComponent<BoxCollider>();
  // The main wheels are mounted on the frame; without this, contacts between them and its box
  // would push the bike against itself.
  physics.ignoreCollision(motoGeometry.rPhysicsWheel->getComponent<SphereCollider>(), frameBox);
  physics.ignoreCollision(motoGeometry.fPhysicsWheel->getComponent<SphereCollider>(), frameBox);

  if (isOwner()) {
    playerName = net::FixedString32(world().get<Preferences>().getString("playername", "Guest"));
    // Set after the bodies above are cached, so code that reaches the bike through Owner finds rb
    // filled. The early return leaves the own bike without a name plate.
    Owner(world()) = this;
    dsMPIKH = gameObject().getComponentInChildren<duralperso>();
    return;
  }

  if (!NamePlatePrefab.empty()) {
    // Over the bike until the room's name display places it.
    const Vector3 above = transform().position() + transform().up() * kNamePlateHeight;
    if (GameObject* plate = world().instantiate(NamePlatePrefab, above, transform().rotation())) {
      plate->transform().setParent(&transform(), true);
      NamePlate = plate;
    }
  }
  // The name may not have arrived yet; update() then sets the flag later, and refreshNamePlate()
  // writes the text.
  const std::string& name = playerName.value().str();
  if (!name.empty()) isNameSet = true;
  if (UserInstance && UserInstance->transform().childCount() > 0)
    setDisplayedText(&UserInstance->transform().child(0)->gameObject(), name);
  dsMPIKH = gameObject().getComponentInChildren<duralperso>();
}

void fisicaandamoto::onDestroy() {
  // Goes with the push in awake(); a pointer left here would dangle for whoever walks Bikes.
  std::erase(world().get<BikeStatics>().Bikes, this);
  message.onValueChanged.unsubscribe(messageSub_);
  if (NamePlate) world().destroy(NamePlate.get());
  if (!isOwner() && UserInstance) world().destroy(UserInstance.get());
}

float fisicaandamoto::GroundConformity(bool toggle) {
  // While toggle is off, the roll stays as it was last read.
  if (toggle) groundZ = transform().eulerAngles().z;
  return groundZ;
}

Routine fisicaandamoto::GearChange(float time) {
  // Holds the bike in gear 0 for the given time. With changeGear false, ownerStep() leaves
  // currentGear alone, and gear 0 cuts the rear wheel's torque; afterwards ownerStep() writes the
  // computed gear again.
  changeGear = false;
  engineSettings.currentGear = 0;
  co_await WaitForSeconds{time};
  changeGear = true;
}

void fisicaandamoto::AddToConsole(const net::FixedString512&, const net::FixedString512& current) {
  // An empty or one-character message is not shown, nor any message while no chat was found.
  if (current.length() < 2 || !laelekk) return;
  laelekk->MessageAppend(playerName.value().str() + ": " + current.str());
}

void fisicaandamoto::refreshNamePlate() {
  // Runs each fixed step on the other peers, so a name that arrives late or changes still shows.
  if (NamePlate && NamePlate->transform().childCount() > 0)
    setDisplayedText(&NamePlate->transform().child(0)->gameObject(), playerName.value().str());
}

// ------------------------------------------------------------- physics step

std::pair<int, float> fisicaandamoto::GearFor(float speed, int gears) {
  // A bike without gears would divide by zero: it rides as if it had one.
  const float n = static_cast<float>(std::max(gears, 1));
  // Each gear spans as many m/s as there are gears. With 5 gears at 12 m/s, u is 17 / 5 = 3.4:
  // gear 3, ratio 0.4. Standing still gives gear 1, ratio 0; from 25 m/s on, it stays in gear 5
  // with ratio 1.
  const float u = (speed + n) / n;
  const int g = clamp(static_cast<int>(std::floor(u)), 0, std::max(gears, 1));
  return {g, clamp01(u - static_cast<float>(g))};
}

void fisicaandamoto::fixedUpdate() {
  const float dt = world().time().fixedDeltaTime();
  // Every peer: the front visual wheel spins with the published rear-wheel spin.
  if (motoGeometry.fVisualWheel && motoGeometry.fVisualWheel->transform().childCount() > 0) {
    // The spin is in radians a second: 10 at a step of 0.02 s turns the wheel about 11.5 degrees.
    // right() is a world direction, so the rotation must be given in world space.
    Transform* spin = motoGeometry.fVisualWheel->transform().child(0);
    spin->rotate(spin->right(), deltaAngularVelocity.value() * kRad2Deg * dt, Space::World);
  }
  if (isOwner()) {
    // The owner's visible rear wheel copies the physics wheel in update(), so it isn't turned
    // here.
    ownerStep();
    return;
  }
  refreshNamePlate();
  Transform& rear = motoGeometry.rVisualWheel->transform();
  rear.rotate(rear.right(), deltaAngularVelocity.value() * kRad2Deg * dt, Space::World);
}

void fisicaandamoto::sideGrip(Rigidbody* wheel, const Vector2& friction) {
  Transform& t = wheel->transform();
  // A wheel with no ground within 0.5 m below its centre keeps its sideways speed.
  if (!world().get<PhysicsWorld>().raycast(t.position(), Vector3::down(), hit) || hit.distance >= 0.5f) return;
  Vector3 local = t.inverseTransformDirection(wheel->velocity());
  // Grip removes part of the sideways speed at each step: frictions of 2 and 2 keep a quarter, so
  // 4 m/s drops to 1. A sum of 1 or less removes nothing.
  local.x *= clamp01(1.0f / (friction.x + friction.y));
  wheel->setVelocity(t.transformDirection(local));
}

Vector3 fisicaandamoto::groundContactPoint() const {
  auto bottom = [](const GameObject& wheel) {
    const Transform& t = wheel.transform();
    float r = 0;
    // The radius is scaled by the largest axis, since a sphere collider stays round. A wheel
    // without one counts as a point at its centre.
    if (auto* sphere = wheel.getComponent<SphereCollider>()) {
      const Vector3 s = t.lossyScale();
      r = sphere->radius() * std::max({std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)});
    }
    return t.position() - Vector3{0, r, 0};
  };
  const Vector3 front = bottom(*motoGeometry.fPhysicsWheel);
  const Vector3 rear = bottom(*motoGeometry.rPhysicsWheel);
  return front.y < rear.y ? front : rear;
}

void fisicaandamoto::ownerStep() {
  const float dt = world().time().fixedDeltaTime();
  Transform& frame = transform();
  auto& physics = world().get<PhysicsWorld>();
  EngineSettings& es = engineSettings;
  // Read once, so gears, drive, steering and lean in this step all work from the same speed.
  const float speed = rb->velocity().magnitude();
  speed_ = speed;

  // 2-3: the front wheel turns with the bars.
  motoGeometry.fPhysicsWheel->transform().setRotation(motoGeometry.handles->transform().rotation());
  fPhysicsWheelConfigJoint->setAxis(Vector3::right());
  if (secondWheelPresent()) {
    Vector3 e = frame.eulerAngles();
    motoGeometry.secondaryFPhysicsWheel->transform().setRotation(
        Quaternion::euler(e.x, e.y + customSteerAxis * steerAngle(speed), 0));
    secondaryFPhysicsWheelConfigJoint->setAxis(Vector3::right());
  }

  // 4: downforce.
  rb->addForce(Vector3::down() * (0.5f * 1.5f * speed * speed) * 0.4f, ForceMode::Force);

  // 5: centre of mass, forward while accelerating straight, unless the player
  // is asking for a wheelie (see wheelieRequest).
  if (stuntMode) {
    // In a stunt the bike turns about the middle of its box, not about the tuned riding point.
    rb->setCenterOfMass(getComponent<BoxCollider>()->center());
  } else {
    const bool shift = rawCustomAccelerationAxis > 0 && customSteerAxis == 0 && !wheelieRequest;
    // The shift is 1.0 at the bottom of a gear and falls to 0.5 at the top (ratio 1), which weighs
    // the front down most where the gear begins.
    float m = shift ? 0.5f - (es.gearRatio - 1.0f) * 0.5f : 0.0f;
    rb->setCenterOfMass(centerOfMassOffset + Vector3{0, 0, m});
  }

  // 6-7: gears.
  if (currGear != prevGear) startRoutine(GearChange(0.15f));
  // Copied before the new gear is worked out, so the comparison above sees a change on the
  // following step, and once per change.
  prevGear = currGear;
  auto [gear, ratio] = GearFor(speed, es.numOfGears);
  currGear = gear;
  // Skipped during GearChange(), which holds the gear at 0.
  if (changeGear) es.currentGear = currGear;
  es.gearRatio = ratio;

  // 8: throttle grip and rear-wheel drive.
  Transform& grip = motoGeometry.HandleHandRotationObj->transform();
  if (rawCustomAccelerationAxis > 0) {
    // Eases the grip towards its twisted pose: at a step of 0.02 s it covers a tenth of what is
    // left.
    grip.setLocalRotation(Quaternion::lerp(grip.localRotation(), Quaternion::euler(-40, 5, 0), 5 * dt));
    // The gear acts as a switch, not a multiplier: 0 during a shift gives no torque, and 1 or more
    // gives all of it.
    rWheelRb->addTorque(frame.right() * es.torque * customAccelerationAxis * clamp01(static_cast<float>(es.currentGear)),
                        ForceMode::Force);
  } else {
    grip.setLocalRotation(Quaternion::lerp(grip.localRotation(), Quaternion::identity(), 5 * dt));
  }

  // 9-12: drive, reverse, brake.
  const Vector3 drivePoint = motoGeometry.rPhysicsWheel->transform().position() + Vector3{0, 0, -0.25f};
  // This push on the frame comes on top of the wheel torque and follows the gear ratio, so it does
  // not pause during a shift.
  if (rawCustomAccelerationAxis > 0 && !isAirborne)
    rb->addForceAtPosition(frame.forward() * es.accelerationCurve(es.gearRatio), drivePoint, ForceMode::Force);
  if (speed < es.reversingSpeed && rawCustomAccelerationAxis < 0 && !isAirborne)
    rb->addForceAtPosition(frame.forward() * es.accelerationCurve(customAccelerationAxis) * -0.5f, drivePoint,
                           ForceMode::Force);
  // Measured along the bike's own heading: it counts as reversing once it rolls back faster than 5
  // m/s.
  isReversing = frame.inverseTransformDirection(rb->velocity()).z < -5.0f;
  // Ends once the bike is reversing, or braking would keep speeding it up backwards. Below
  // reversingSpeed the reverse push above acts too, for 2.5 times the curve's value together.
  if (rawCustomAccelerationAxis < 0 && !isReversing && !isAirborne)
    rb->addForce(frame.forward() * es.accelerationCurve(customAccelerationAxis) * -2.0f, ForceMode::Force);

  // 13-15
  pickUpSpeed = std::min(speed * 0.2f, 1.0f);
  if (!DeactivateHandles) {
    // On a wheelie the bars turn against the steering input.
    float s = isOnWheelie ? -1.0f : 1.0f;
    motoGeometry.handles->transform().setLocalRotation(
        Quaternion::angleAxis(steerAngle(speed) * customSteerAxis * s, RotationAxis));
  }
  if (secondWheelPresent()) {
    Transform& vis = motoGeometry.secondaryFVisualWheel->transform();
    vis.setPosition(motoGeometry.secondaryFPhysicsWheel->transform().position());
    vis.setRotation(Quaternion::euler(-customSteerAxis * axisAngle * xQuat, customSteerAxis * steerAngle(speed),
                                      -zQuat * customSteerAxis * axisAngle));
    if (vis.childCount() > 0) vis.child(0)->setLocalRotation(motoGeometry.rPhysicsWheel->transform().rotation());
  }

  // 16: lean grows with speed up to 10 m/s.
  turnLeanAmount = -(std::min(speed * 0.1f, 1.0f) * leanCurve(customLeanAxis.value()));

  // 17: tyre materials follow the editor values at once.
  if (auto& m = wheelFrictionSettings.fPhysicMaterial) {
    m->staticFriction = wheelFrictionSettings.fFriction.x;
    m->dynamicFriction = wheelFrictionSettings.fFriction.y;
  }
  if (auto& m = wheelFrictionSettings.rPhysicMaterial) {
    m->staticFriction = wheelFrictionSettings.rFriction.x;
    m->dynamicFriction = wheelFrictionSettings.rFriction.y;
  }

  // 18: side grip.
  sideGrip(fWheelRb.get(), wheelFrictionSettings.fFriction);
  sideGrip(rWheelRb.get(), wheelFrictionSettings.rFriction);
  if (secondWheelPresent()) sideGrip(secondaryFWheelRb.get(), wheelFrictionSettings.fFriction);

  // 19: air time, measured from 1 m above where the bike meets the ground
  // (the bottom of its lower wheel), not from its origin: the origin sits on
  // the axle line and rises with the front on a wheelie, which is no flight.
  if (physics.raycast(groundContactPoint() + Vector3{0, 1, 0}, Vector3::down(), hit)) {
    // The ray starts 1 m above the lower wheel's bottom, so 1.5 means that wheel is half a metre
    // off the ground. heightThreshold counts from the same start. If the ray hits nothing, both
    // flags keep their last values.
    isAirborne = hit.distance > 1.5f;
    if (hit.distance > airTimeSettings.heightThreshold && airTimeSettings.freestyle) {
      stuntMode = true;
      // A negative turn about the right axis lifts the nose, so throttle pitches the bike back and
      // braking pitches it forward.
      rb->addTorque(frame.right() * rawCustomAccelerationAxis * -3.0f * airTimeSettings.airTimeRotationSensitivity,
                    ForceMode::Impulse);
    } else {
      stuntMode = false;
    }
  }

  // 20: the roll is imposed, not simulated.
  const float r = turnLeanAmount + GroundConformity(groundConformity);
  const Vector3 e = frame.eulerAngles();
  if (!airTimeSettings.freestyle) {
    // Without freestyle the roll is set outright at each step, keeping pitch and heading. A stunt
    // matches none of these branches, so the torque above can turn the bike freely.
    frame.setRotation(Quaternion::euler(e.x, e.y, r));
  } else if (!stuntMode && isAirborne) {
    // Low in the air the pitch is eased to level as well, ready for landing. With a sensitivity of
    // 1 and a step of 0.02 s, this covers 2 percent of the gap per step.
    frame.setRotation(Quaternion::lerp(frame.rotation(), Quaternion::euler(0, e.y, r),
                                       dt * airTimeSettings.groundSnapSensitivity));
  } else if (!stuntMode) {
    // On the ground the pitch is left to the terrain and the roll follows ten times faster, 20
    // percent per step with the same numbers.
    frame.setRotation(Quaternion::lerp(frame.rotation(), Quaternion::euler(e.x, e.y, r),
                                       dt * 10.0f * airTimeSettings.groundSnapSensitivity));
  }

  // 21: front wheel deceleration.
  deceleration = (fWheelRb->velocity() - lastVelocity) / dt;
  // Must follow the difference above; stored first, it would make the deceleration zero at each
  // step.
  lastVelocity = fWheelRb->velocity();
  lastDeceleration = deceleration;

  // 22-23: wheelies.
  if (wheelieInput && customAccelerationAxis > 0) {
    rb->setAngularDrag(dsCONFIG.WheelieDrag);
    wheeliePower = customAccelerationAxis * dsCONFIG.WheelieMultiplier;
    // The nose's angle above the horizon: a forward.y of 0.5 is 30 degrees. The clamp keeps asin
    // defined when rounding passes 1.
    const float pitchUp = std::asin(clamp(frame.forward().y, -1.0f, 1.0f)) * kRad2Deg;
    // Applied as an acceleration, so the bike's mass doesn't matter; liftShare scales the lift by
    // how far the nose is already up.
    rb->addRelativeTorque({-5.0f * wheeliePower * dsCONFIG.liftShare(pitchUp), 0, 0}, ForceMode::Acceleration);
  } else {
    // Also applies during a wheelie once the throttle is released.
    rb->setAngularDrag(2.0f);
  }
  if (isOnWheelie) {
    // With the front wheel off the ground its grip can't steer, so the bike is turned directly.
    rb->addRelativeTorque({0, customSteerAxis * dsCONFIG.wheelieAngularMultiplier, 0}, ForceMode::Acceleration);
    if (rawCustomAccelerationAxis < 0)
      rWheelRb->addRelativeTorque({-dsCONFIG.WheelieBrakeForce, 0, 0}, ForceMode::Force);
    // During a wheelie the raw axis decides whether the lift goes on: it has to be above 1, and
    // exactly 1 ends it.
    wheelieInput = rawCustomAccelerationAxis > 1;
  }

  // 24: publish the rear wheel's spin about its axle.
  deltaAngularVelocity =
      motoGeometry.rPhysicsWheel->transform().inverseTransformDirection(rWheelRb->angularVelocity()).x;
}

// ------------------------------------------------------------- every frame

void fisicaandamoto::update() {
  if (!isOwner()) {
    if (!isNameSet && !playerName.value().empty()) isNameSet = true;
    return;
  }
  const float dt = world().time().deltaTime();
  motoGeometry.rVisualWheel->transform().setRotation(motoGeometry.rPhysicsWheel->transform().rotation());
  if (dsMPIKH) {
    float fwd = dsMPIKH->leanFowardAngle.value();
    // Moves the lean by a share of the remaining gap, so it slows as it arrives: from 5 towards 50
    // with a frame of 0.02 s, the first step reaches 9.5.
    dsMPIKH->leanFowardAngle = fwd + dt * 5.0f * ((isOnWheelie ? 50.0f : 5.0f) - fwd);
    float side = dsMPIKH->leanSidewaysAngle.value();
    if (isOnWheelie) {
      // With the steering centred, the last side steered to stays in force, so on a wheelie the
      // rider hangs to one side and not upright.
      if (customSteerAxis < 0) lastLeft = true;
      else if (customSteerAxis > 0) lastLeft = false;
      dsMPIKH->leanSidewaysAngle = side + dt * 2.5f * ((lastLeft ? 35.0f : -35.0f) - side);
    } else {
      dsMPIKH->leanSidewaysAngle = side + (customSteerAxis * 40.0f - side) * dt * 2.5f;
    }
    dsMPIKH->isOnWheelie = isOnWheelie;
  } else if (isOnWheelie) {
    // The side is tracked without a rider component too, so it is current if one is used later.
    if (customSteerAxis < 0) lastLeft = true;
    else if (customSteerAxis > 0) lastLeft = false;
  }
  // Comes last, so the lean above worked from the previous frame's answer.
  wheelieTest();
}

// A wheelie means the front wheel is clear of the ground while the rear one is on it. The front
// ray follows the frame's own down and the rear ray the world's, each 0.6 m long. With both wheels
// clear, as in a jump, the result is false.
void fisicaandamoto::wheelieTest() {
  auto& physics = world().get<PhysicsWorld>();
  RaycastHit probe;
  Vector3 frameDown = transform().rotation() * Vector3::down();
  if (physics.raycast(motoGeometry.fVisualWheel->transform().position(), frameDown, probe, 0.6f)) {
    isOnWheelie = false;
    return;
  }
  isOnWheelie = physics.raycast(motoGeometry.rVisualWheel->transform().position(), Vector3::down(), probe, 0.6f);
}

}  // namespace moto::game
