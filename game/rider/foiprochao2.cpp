#include "game/rider/foiprochao2.h"

#include <functional>
#include <limits>

#include "engine/physics/Rigidbody.h"
#include "engine/scene/World.h"
#include "game/motorcycle/fisicaandamoto.h"
#include "game/rider/aiaiacontrolador.h"
#include "net/NetworkObject.h"

namespace moto::game {

namespace {

// Every transform of the subtree (root included), parent before children;
// only active ones unless asked.
void subtree(Transform& t, std::vector<Transform*>& out, bool activeOnly = true) {
  if (activeOnly && !t.gameObject().activeInHierarchy()) return;
  out.push_back(&t);
  for (Transform* c : t.children()) subtree(*c, out, activeOnly);
}

}  // namespace

void foiprochao2::reflect(Fields& f) {
  f("limbTag", limbTag);
  f("CharacterCopyAnimations", CharacterCopyAnimations);
  f("bodyPartMass", bodyPartMass);
  f("jointAngularDamping", jointAngularDamping);
  f("Stiffness", Stiffness);
  f("launchVelocityMultiplier", launchVelocityMultiplier);
}

void foiprochao2::start() {
  // A networked ragdoll's copy on another peer learns its bike from the
  // object's owner, which is the bike's.
  if (auto* no = gameObject().getComponent<net::NetworkObject>(); no && no->isReplica()) OwnerClientId = no->ownerClientId();
  // 1. The bike this ragdoll came off: the last one its owner owns.
  for (auto* b : world().findObjectsOfType<game::fisicaandamoto>(true))
    if (b->ownerClientId() == OwnerClientId) fisicaandamoto = b;
  if (fisicaandamoto) {
    if (auto* rider = fisicaandamoto->gameObject().getComponentInChildren<aiaiacontrolador>(true))
      CharacterCopyPosition = &rider->gameObject();
    // Where the rider sits and as it is turned. Our rider's origin is its hip
    // joint, as is the ragdoll's: taking the bike's height instead would put
    // the hips at the axles and the legs under the road.
    if (GameObject* r = CharacterCopyPosition.get())
      transform().setPositionAndRotation(r->transform().position(), r->transform().rotation());
  }
  // 2. Arrays.
  if (GameObject* copy = CharacterCopyAnimations.get())
    if (Transform* h = copy->transform().find("mixamorig:Hips")) animRoot = &h->gameObject();
  if (GameObject* root = animRoot.get()) {
    std::vector<Transform*> all;
    subtree(root->transform(), all);
    for (Transform* t : all)
      if (t->gameObject().compareTag(limbTag)) allAnimTrans.push_back(&t->gameObject());
  }
  const Vector3 launch = fisicaandamoto && fisicaandamoto->rb ? fisicaandamoto->rb->velocity() * launchVelocityMultiplier : Vector3{};
  std::vector<Transform*> own;
  subtree(transform(), own);
  for (Transform* t : own) {
    auto* j = t->gameObject().getComponent<ConfigurableJoint>();
    if (!j) continue;
    confJoints.push_back(j);
    j->setProjectionMode(JointProjectionMode::PositionAndRotation);
    j->setProjectionDistance(5);
    j->setProjectionAngle(5);
    j->setEnablePreprocessing(false);
    if (auto* body = t->gameObject().getComponent<Rigidbody>()) {
      body->setSolverIterations(4);
      // 0 keeps the template's own masses (see the ragdoll template).
      if (bodyPartMass > 0) body->setMass(static_cast<float>(bodyPartMass));
      body->setVelocity(launch);
      body->setMaxAngularVelocity(std::numeric_limits<float>::infinity());
    }
  }
  // 3. Followers.
  for (auto& jr : confJoints) {
    ConfigurableJoint* j = jr.get();
    if (!j) continue;
    auto* f = j->gameObject().addComponent<ranguld>();
    if (Rigidbody* cb = j->connectedBody()) cb->setCollisionDetectionMode(CollisionDetectionMode::Continuous);
    for (auto& a : allAnimTrans)
      if (a && a->name() == j->gameObject().name()) {
        f->torqueForce = Stiffness;
        f->angularDamping = jointAngularDamping;
        f->target = a;
      }
  }
}

void foiprochao2::CopyInitialPositions() {
  std::vector<Transform*> own, rider, anim;
  subtree(transform(), own);
  if (GameObject* r = CharacterCopyPosition.get()) subtree(r->transform(), rider);
  if (GameObject* a = CharacterCopyAnimations.get()) subtree(a->transform(), anim);
  for (Transform* t : own) {
    if (!t->gameObject().getComponent<ConfigurableJoint>() && t->gameObject().name() != "mixamorig:Hips") continue;
    for (Transform* r : rider)
      if (r->gameObject().name() == t->gameObject().name()) t->setLocalRotation(r->localRotation());
  }
  for (Transform* t : own) {
    if (!t->gameObject().getComponent<ConfigurableJoint>()) continue;
    for (Transform* a : anim)
      if (a->gameObject().name() == t->gameObject().name()) a->setLocalRotation(t->localRotation());
  }
}

void ranguld::start() {
  ragdollJointImitation = world().findObjectOfType<foiprochao2>();
  maxForce = 2000;
  springForce = 0;
  springDamping = 0;
  targetVel = {};
  drive = {torqueForce, angularDamping, maxForce};
  spring = {springForce, springDamping};
  joint = gameObject().getComponent<ConfigurableJoint>();
  if (ConfigurableJoint* j = joint.get()) {
    j->setSlerpDrive(drive);
    j->setLinearLimitSpring(spring);
    j->setRotationDriveMode(RotationDriveMode::Slerp);
    j->setTargetAngularVelocity(targetVel);
    j->setConfiguredInWorldSpace(false);
    j->setSwapBodies(true);
    const bool allLimited = j->angularXMotion() == ConfigurableJointMotion::Limited &&
                            j->angularYMotion() == ConfigurableJointMotion::Limited &&
                            j->angularZMotion() == ConfigurableJointMotion::Limited;
    if (!allLimited) {
      j->setAngularXMotion(ConfigurableJointMotion::Free);
      j->setAngularYMotion(ConfigurableJointMotion::Free);
      j->setAngularZMotion(ConfigurableJointMotion::Free);
    }
    j->setXMotion(ConfigurableJointMotion::Locked);
    j->setYMotion(ConfigurableJointMotion::Locked);
    j->setZMotion(ConfigurableJointMotion::Locked);
  }
  if (GameObject* t = target.get()) startingRotation = Quaternion::inverse(t->transform().localRotation());
}

void ranguld::lateUpdate() {
  ConfigurableJoint* j = joint.get();
  GameObject* t = target.get();
  // Without an animated bone to follow the joint just hangs loose under its drive.
  if (j && t) j->setTargetRotation(t->transform().localRotation() * startingRotation);
  if (!onAnimatorIK) {
    if (foiprochao2* b = ragdollJointImitation.get()) b->CopyInitialPositions();
    onAnimatorIK = true;
  }
}

}  // namespace moto::game
