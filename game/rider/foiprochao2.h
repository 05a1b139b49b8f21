#pragma once
// The ragdoll's set-up (on the ragdoll template's root) and the joint follower
// it gives every jointed bone. The builder places the ragdoll where the rider
// sat, tunes every joint and body, launches the bones with the bike's velocity
// and adds a `ranguld` to each jointed bone; each follower drives its joint
// towards the rotation of the animated copy's bone of the same name, and on its
// first late update asks for the rider's pose to be copied in.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Math.h"
#include "engine/physics/ConfigurableJoint.h"
#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"

namespace moto::game {

class fisicaandamoto;
class foiprochao2;

class ranguld : public Component {
 public:
  float torqueForce = 0;
  float angularDamping = 0;
  float maxForce = 2000;
  float springForce = 0;
  float springDamping = 0;
  Vector3 targetVel;
  Ref<GameObject> target;
  JointDrive drive;
  SoftJointLimitSpring spring;
  Ref<ConfigurableJoint> joint;
  Quaternion startingRotation;
  Ref<foiprochao2> ragdollJointImitation;
  bool onAnimatorIK = false;

  void start() override;
  void lateUpdate() override;
};

class foiprochao2 : public Component {
 public:
  std::string limbTag = "TrackedLimb";
  Ref<GameObject> CharacterCopyPosition;
  Ref<GameObject> CharacterCopyAnimations;
  Ref<game::fisicaandamoto> fisicaandamoto;
  Ref<GameObject> animRoot;
  int bodyPartMass = 1;
  float jointAngularDamping = 100;
  float Stiffness = 1000;
  float launchVelocityMultiplier = 1;
  std::vector<Ref<GameObject>> allAnimTrans;
  std::vector<Ref<ConfigurableJoint>> confJoints;
  uint64_t OwnerClientId = 0;

  // Rider bones -> ragdoll bones -> animated copy, by name (local rotations).
  void CopyInitialPositions();

  void reflect(Fields& f) override;
  void start() override;
};

}  // namespace moto::game
