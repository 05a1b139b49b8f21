#pragma once
// A limb maneuver on a child object of the bike: some of the rider's IK
// targets leave the bike for set spots (a foot down to the road, a leg over
// the tank, a hand off the bars) as a progress from 0 to 1 rises, driven by
// the bike's speed, its pitch or nothing. The owner computes the progress and
// replicates it; every peer poses the limbs from it, after the frame's updates.
#include <vector>

#include "engine/core/Math.h"
#include "engine/scene/Fields.h"
#include "net/NetworkBehaviour.h"
#include "net/NetworkVariable.h"

namespace moto {
class Rigidbody;
class TwoBoneIKConstraint;
class MultiParentConstraint;
}  // namespace moto

namespace moto::game {

class mlkcaido;
class fisicaandamoto;
class duralperso;
class quenolcontrole;

enum class AttachedValue : int32_t { Velocity = 0, WheelieAngle = 1, Nothing = 2 };

struct ValueConfig {
  AttachedValue value = AttachedValue::Nothing;
  float start = 0;
  float end = 1;
  bool isValueDependant = false;
  void reflect(Fields& f);
};

struct MemberConfig {
  Ref<GameObject> objectToMove;
  Ref<GameObject> moveTo;
  Vector3 firstPosition;
  Quaternion firstRotation;
  Ref<GameObject> parent;
  Ref<TwoBoneIKConstraint> objectRig;
  Ref<MultiParentConstraint> objectRig2;
  Ref<quenolcontrole> hand;
  float distanceFromGround = 0;
  bool willTouchGround = false;
  bool willLeaveParent = false;
  // The limb's hand opens while the maneuver holds it out (a hand off the bar
  // waves open); a hand that reaches the ground opens anyway.
  bool openHand = false;
  void reflect(Fields& f);
};

class Manobra : public net::NetworkBehaviour {
 public:
  std::vector<MemberConfig> members;
  ValueConfig valueAttached;
  // 0..1, reliable: other peers start and end the maneuver by it. A five-hundredth
  // is finer than a limb moves visibly, and the owner's easing towards 1 stops sending.
  net::NetworkVariable<float> progress{this, "progress", 0.0f, {.step = 0.002f, .range = 1}};
  Ref<Rigidbody> rb;
  Ref<mlkcaido> mr;
  Ref<fisicaandamoto> mt;
  Ref<duralperso> mpik;
  bool DeactivateHandles = false;
  float HandleRotation = 0;
  bool AlreadyMoved = false;

  void MoveTowards();
  void MoveMember();
  void ResetMember();
  void ResetHands();
  float GetValue() const;

  void reflect(Fields& f) override;
  void start() override;
  void lateUpdate() override { MoveTowards(); }

 private:
  bool started_ = false;
  void ensureStarted();
  // Where a grounded limb looks for the road, and how far the hips must come
  // down for the leg to reach `target`.
  Vector3 groundSpot(const MemberConfig& m) const;
  float hipDropFor(const MemberConfig& m, const Vector3& target) const;
  void lowerHips(float drop);
  static constexpr float kMaxHipDrop = 0.4f;
  float hipDrop_ = 0;  // how far the hips are let down now
};

}  // namespace moto::game
