// Rigid bodies: their Bullet bodies, shapes, mass, forces and poses.
#include "engine/physics/bullet/BulletParts.h"

namespace moto {
namespace physics_detail {

// ---------------------------------------------------------------- bodies

namespace {

// The colliders on `g` and the active objects below it: what
// getComponentsInChildren<Collider> finds, without a cast of each component.
template <class F>
void forEachColliderBelow(GameObject& g, F&& f) {
  // An inactive object ends the walk for its whole subtree. The walk does not stop at another
  // Rigidbody further down, so colliders below that one are visited too.
  if (!g.activeInHierarchy()) return;
  for (auto& c : g.components())
    if (c->kind() == Component::Kind::Collider) f(static_cast<Collider&>(*c));
  for (Transform* t : g.transform().children()) forEachColliderBelow(t->gameObject(), f);
}

}  // namespace

// Creates the node and its Bullet body, then asks every collider at or below the object to find
// its owner again. The body starts with the empty shape, which PairFilter lets touch nothing, and
// gets its real shape in rebuildBodyShape. `bodies` owns the node; the returned pointer is only
// borrowed.
BodyNode* WorldImpl::addBody(Rigidbody& rb) {
  auto node = std::make_unique<BodyNode>();
  BodyNode* n = node.get();
  n->rb = &rb;
  n->id = nextId++;
  n->world = this;
  btRigidBody::btRigidBodyConstructionInfo ci(rb.mass(), nullptr, &parts->emptyShape, btVector3(0.1f, 0.1f, 0.1f));
  // Bullet's own damping stays at zero, or it would slow the body on top of the exp(-d*dt) drag
  // that Rigidbody describes.
  ci.m_linearDamping = 0;
  ci.m_angularDamping = 0;
  ci.m_friction = 0.6f;
  n->body = new btRigidBody(ci);
  n->body->setUserIndex(kBodyObject);
  n->body->setUserPointer(n);
  // Set before addRigidBody, which would otherwise give the body the world's gravity.
  // applyBodySettings sets gravity for each body instead, so useGravity can differ between them.
  n->body->setFlags(BT_DISABLE_WORLD_GRAVITY);  // no gyroscopic terms, like the common engines
  n->body->setSleepingThresholds(0.1f, 0.1f);
  // No solids are attached yet, so an automatic centre begins at the object's origin;
  // rebuildBodyShape replaces it with the centroid.
  n->com = rb.automaticCenterOfMass_ ? Vector3{} : rb.centerOfMass_;
  Transform& t = rb.transform();
  // Bullet's transform is that of the centre of mass, while the scene's is that of the object's
  // origin. The two differ by the rotated `com`, here and wherever a pose crosses between them.
  n->body->setWorldTransform(bt(t.position() + t.rotation() * n->com, t.rotation()));
  n->body->setInterpolationWorldTransform(n->body->getWorldTransform());
  n->seenChange = t.changeCount();
  dynamics->addRigidBody(n->body);
  node->slot = bodies.size();
  bodies.push_back(std::move(node));
  bodiesNeedSort = true;
  applyBodySettings(*n);
  // removeBody stores the motion in these same fields, so a body taken out and added again goes on
  // at the speed it had.
  n->body->setLinearVelocity(bt(rb.velocity_));
  n->body->setAngularVelocity(bt(rb.angularVelocity_));
  // Colliders on this object and below may now belong to it.
  forEachColliderBelow(rb.gameObject(), [&](Collider& c) {
    if (c.node_) colliderChanged(c.node_);
  });
  jointsDirty = true;
  return n;
}

// Undoes addBody: joints are released, the motion is saved on the Rigidbody, and the colliders are
// left without a body and marked dirty so that they can be placed again. Null is accepted. The
// node goes with its entry in `bodies`, so `n` must not be used after this call.
void WorldImpl::removeBody(BodyNode* n) {
  if (!n) return;
  // Joints first: a constraint must never outlive a body it holds.
  for (JointNode* j : std::vector<JointNode*>(n->joints)) {
    destroyConstraint(*j);
    j->needsRebuild = true;
  }
  jointsDirty = true;
  n->rb->velocity_ = mo(n->body->getLinearVelocity());
  n->rb->angularVelocity_ = mo(n->body->getAngularVelocity());
  dynamics->removeRigidBody(n->body);
  // Solids live inside the body's shape and have no body of their own to delete here; triggers
  // that follow the body have separate collision objects, handled in the next loop.
  for (ColliderNode* c : n->solids) {
    purgePairs(c);
    c->body = nullptr;
    c->attachedTo = nullptr;
    c->childIndex = -1;
    c->dirty = true;
  }
  for (ColliderNode* c : n->triggers) {
    if (c->object) {
      // The world holds a plain pointer to the object, so it has to let go before the delete.
      dynamics->removeCollisionObject(c->object);
      delete c->object;
      c->object = nullptr;
    }
    purgePairs(c);
    c->body = nullptr;
    c->attachedTo = nullptr;
    c->dirty = true;
  }
  if (!n->solids.empty() || !n->triggers.empty()) collidersDirty = true;
  // The body points at the compound, so the body goes first.
  delete n->body;
  delete n->compound;
  n->rb->node_ = nullptr;
  swapRemove(bodies, n);
  bodiesNeedSort = true;  // parents before children again
}

// Copies the Rigidbody's settings to Bullet. It reads n.inertia and n.minExtent, so a rebuild must
// set those before calling it. A dynamic body is woken by the call, and a kinematic one loses its
// velocities.
void WorldImpl::applyBodySettings(BodyNode& n) {
  Rigidbody& rb = *n.rb;
  btRigidBody* b = n.body;
  int flags = b->getCollisionFlags();
  bool wasKinematic = (flags & btCollisionObject::CF_KINEMATIC_OBJECT) != 0;
  if (rb.isKinematic()) {
    flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
    b->setCollisionFlags(flags);
    b->setMassProps(0, btVector3(0, 0, 0));
    // A kinematic body must not fall asleep, since it moves by being placed and not by its
    // velocity.
    b->setActivationState(DISABLE_DEACTIVATION);
    b->setLinearVelocity(btVector3(0, 0, 0));
    b->setAngularVelocity(btVector3(0, 0, 0));
  } else {
    flags &= ~btCollisionObject::CF_KINEMATIC_OBJECT;
    // Goes before setMassProps: a kinematic body's mass of 0 made Bullet set its static flag,
    // which `flags` still carries. setMassProps with a positive mass clears it; in the other order
    // this line would put it back.
    b->setCollisionFlags(flags);
    // Bullet takes mass 0 to mean static, so a dynamic body gets at least a gram.
    float m = rb.mass() > 0 ? rb.mass() : 1e-3f;
    b->setMassProps(m, bt(n.inertia * m));
    // setActivationState and activate cannot leave DISABLE_DEACTIVATION; only the forced form can.
    // Without it a body that was once kinematic would never sleep again.
    if (wasKinematic) b->forceActivationState(ACTIVE_TAG);
    b->activate(true);
  }
  // The flags are read afresh because setMassProps may have changed them since `flags` was taken.
  if (rb.contactResponse()) b->setCollisionFlags(b->getCollisionFlags() & ~btCollisionObject::CF_NO_CONTACT_RESPONSE);
  else b->setCollisionFlags(b->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
  // setMassProps sets only the local inverse inertia; this turns it into world axes for the
  // solver.
  b->updateInertiaTensor();
  // Comes after the mass is set, as Bullet turns the acceleration into a force with the current
  // mass.
  b->setGravity(rb.useGravity() && !rb.isKinematic() ? bt(gravity) : btVector3(0, 0, 0));
  RigidbodyConstraints c = rb.constraints();
  b->setLinearFactor(btVector3(hasFlag(c, RigidbodyConstraints::FreezePositionX) ? 0.f : 1.f,
                               hasFlag(c, RigidbodyConstraints::FreezePositionY) ? 0.f : 1.f,
                               hasFlag(c, RigidbodyConstraints::FreezePositionZ) ? 0.f : 1.f));
  b->setAngularFactor(btVector3(hasFlag(c, RigidbodyConstraints::FreezeRotationX) ? 0.f : 1.f,
                                hasFlag(c, RigidbodyConstraints::FreezeRotationY) ? 0.f : 1.f,
                                hasFlag(c, RigidbodyConstraints::FreezeRotationZ) ? 0.f : 1.f));
  if (rb.collisionDetectionMode() != CollisionDetectionMode::Discrete) {
    // With a minExtent of 0.5 m, a step that moves the body more than 0.25 m is swept with a ball
    // of radius 0.2 m. A threshold of 0 turns the sweep off.
    b->setCcdMotionThreshold(n.minExtent * 0.5f);
    b->setCcdSweptSphereRadius(n.minExtent * 0.4f);
  } else {
    b->setCcdMotionThreshold(0);
    b->setCcdSweptSphereRadius(0);
  }
  // PairFilter rejects pairs with no dynamic side, so pairs found before the switch no longer fit.
  // A new proxy makes the broadphase filter them again.
  if (wasKinematic != rb.isKinematic() && b->getBroadphaseHandle()) dynamics->refreshBroadphaseProxy(b);
  for (JointNode* j : n.joints) j->paramsDirty = true;
}

// Recomputes everything that follows from the solids: their places, the centroid, the inertia per
// kilogram, the smallest extent and the Bullet shape. The pose is taken from the object's
// transform and written to the Bullet body, not the other way round. Each collider node must
// already hold its shape, volume, unitInertia and minExtent.
void WorldImpl::rebuildBodyShape(BodyNode& n) {
  n.shapeDirty = false;
  Rigidbody& rb = *n.rb;
  Transform& bodyT = rb.transform();
  const Vector3 bodyPos = bodyT.position();
  const Quaternion bodyRot = bodyT.rotation();
  const Quaternion invRot = Quaternion::inverse(bodyRot);

  // Each collider's place relative to the body's object, and the mass split by volume.
  float totalVolume = 0;
  Vector3 centroid;
  for (ColliderNode* c : n.solids) {
    Transform& ct = c->collider->transform();
    Collider::Shape s = c->collider->shape();
    Vector3 centerWorld = ct.transformPoint(s.center);
    c->localPos = invRot * (centerWorld - bodyPos);
    c->localRot = (invRot * ct.rotation()).normalized();
    c->seenChange = ct.changeCount();
    totalVolume += c->volume;
    centroid += c->localPos * c->volume;
  }
  // Volumes 1 and 3 at x = 0 and x = 4 give a centroid at x = 12 / 4 = 3. With no volume at all
  // the centre is the object's origin.
  n.autoCom = totalVolume > 0 ? centroid / totalVolume : Vector3{};
  Vector3 inertia;
  if (n.solids.empty()) {
    // Per kilogram, as for 0.4 * r * r with r = 0.5; applyBodySettings multiplies by the mass.
    inertia = {0.1f, 0.1f, 0.1f};  // a 1 m ball
  } else {
    for (ColliderNode* c : n.solids) {
      float share = totalVolume > 0 ? c->volume / totalVolume : 1.0f / static_cast<float>(n.solids.size());
      // Principal moments turned into the body's axes (diagonal part only).
      Vector3 I;
      for (int row = 0; row < 3; ++row) {
        Vector3 axisBody{row == 0 ? 1.f : 0.f, row == 1 ? 1.f : 0.f, row == 2 ? 1.f : 0.f};
        // The body's axis seen from the collider; its squared components weigh the collider's own
        // moments. A collider turned 90 degrees about z thus swaps its x and y moments.
        Vector3 a = Quaternion::inverse(c->localRot) * axisBody;
        I[row] = a.x * a.x * c->unitInertia.x + a.y * a.y * c->unitInertia.y + a.z * a.z * c->unitInertia.z;
      }
      // Parallel axis theorem. In the example of volumes 1 and 3, the offsets are -3 and 1 and the
      // shares 0.25 and 0.75, which adds 0.25 * 9 + 0.75 * 1 = 3 to the moment about y.
      Vector3 d = c->localPos - n.autoCom;
      inertia += (I + Vector3{d.y * d.y + d.z * d.z, d.x * d.x + d.z * d.z, d.x * d.x + d.y * d.y}) * share;
    }
  }
  // Bullet reads a zero moment as "cannot turn about this axis", so each is kept above zero.
  n.inertia = {std::max(inertia.x, 1e-6f), std::max(inertia.y, 1e-6f), std::max(inertia.z, 1e-6f)};
  float minExtent = 0;
  for (ColliderNode* c : n.solids) minExtent = minExtent == 0 ? c->minExtent : std::min(minExtent, c->minExtent);
  n.minExtent = minExtent > 0 ? minExtent : 0.5f;

  Vector3 oldCom = n.com;
  n.com = rb.automaticCenterOfMass_ ? n.autoCom : rb.centerOfMass_;

  btCollisionShape* shape = &parts->emptyShape;
  // A lone collider can be the body's shape only if it sits exactly on the centre of mass,
  // unrotated, because a plain shape carries no offset. Once a body has a compound it keeps it,
  // even for one collider.
  bool single = n.solids.size() == 1 && !n.compound && n.solids[0]->localPos == n.com &&
                n.solids[0]->localRot == Quaternion::identity();
  if (single) {
    shape = n.solids[0]->shape;
    n.solids[0]->childIndex = -1;
  } else if (!n.solids.empty()) {
    if (!n.compound) n.compound = new btCompoundShape(true, static_cast<int>(n.solids.size()));
    while (n.compound->getNumChildShapes() > 0) n.compound->removeChildShapeByIndex(n.compound->getNumChildShapes() - 1);
    for (ColliderNode* c : n.solids) {
      c->childIndex = n.compound->getNumChildShapes();
      n.compound->addChildShape(bt(c->localPos - n.com, c->localRot), c->shape);
    }
    shape = n.compound;
  }
  btRigidBody* b = n.body;
  Vector3 v = mo(b->getLinearVelocity()), w = mo(b->getAngularVelocity());
  b->setCollisionShape(shape);
  b->setWorldTransform(bt(bodyPos + bodyRot * n.com, bodyRot));
  b->setInterpolationWorldTransform(b->getWorldTransform());
  applyBodySettings(n);
  // Pairs found with the old shape were filtered for it: find them again.
  if (b->getBroadphaseHandle()) dynamics->refreshBroadphaseProxy(b);
  // A kinematic body keeps the zero velocities that applyBodySettings gave it.
  if (!rb.isKinematic()) {
    b->setLinearVelocity(bt(v));
    b->setAngularVelocity(bt(w));
  }
  dynamics->updateSingleAabb(b);
  n.seenChange = bodyT.changeCount();
  // Joint origins are measured from the centre of mass, so they shift against it to stay at the
  // same place on the object: when the centre goes from y = 0 to y = 1, an origin at y = 3 becomes
  // y = 2.
  if (!(oldCom == n.com))
    for (JointNode* j : n.joints) {
      if (j->own == &n) j->ownOrigin -= n.com - oldCom;
      if (j->other == &n) j->otherOrigin -= n.com - oldCom;
      applyJointFrames(*j);
    }
}

// Moves the centre without a full rebuild where it can: only offsets change, and the inertia is
// left alone.
void WorldImpl::setBodyCenterOfMass(BodyNode& n, const Vector3& com) {
  if (n.com == com) return;
  if (!n.solids.empty() && !n.compound) {
    bool stillSingle = n.solids.size() == 1 && n.solids[0]->localPos == com &&
                       n.solids[0]->localRot == Quaternion::identity();
    if (!stillSingle) {
      // The shape must sit off the centre from now on: rebuild it as a compound.
      rebuildBodyShape(n);
      return;
    }
  }
  const Vector3 delta = com - n.com;
  btRigidBody* b = n.body;
  btTransform tr = b->getWorldTransform();
  const Quaternion rot = mo(tr.getRotation());
  // The body's centre moves; velocity and spin stay as they are.
  tr.setOrigin(tr.getOrigin() + bt(rot * delta));
  b->setWorldTransform(tr);
  btTransform itr = b->getInterpolationWorldTransform();
  // The interpolation pose may have another rotation, so the shift is turned by that one.
  itr.setOrigin(itr.getOrigin() + bt(mo(itr.getRotation()) * delta));
  b->setInterpolationWorldTransform(itr);
  n.com = com;
  if (n.compound) {
    // The children move back by the same amount, so the colliders stay where they are in the
    // world. The bounds are recomputed once after the loop and not for each child.
    for (ColliderNode* c : n.solids)
      if (c->childIndex >= 0) n.compound->updateChildTransform(c->childIndex, bt(c->localPos - n.com, c->localRot), false);
    n.compound->recalculateLocalAabb();
  }
  if (b->isInWorld()) dynamics->updateSingleAabb(b);
  for (JointNode* j : n.joints) {
    if (!j->constraint) continue;
    if (j->own == &n) j->ownOrigin -= delta;
    if (j->other == &n) j->otherOrigin -= delta;
    j->constraint->setFrames(bt(j->otherOrigin, j->otherBasis), bt(j->ownOrigin, j->ownBasis));
  }
}

Vector3 WorldImpl::bodyVelocity(const BodyNode& n) const { return mo(n.body->getLinearVelocity()); }
Vector3 WorldImpl::bodyAngularVelocity(const BodyNode& n) const { return mo(n.body->getAngularVelocity()); }

// Components along frozen axes are dropped: with FreezePositionY, (3, 2, 0) becomes (3, 0, 0). A
// zero velocity does not wake a sleeping body.
void WorldImpl::setBodyVelocity(BodyNode& n, const Vector3& v) {
  if (n.rb->isKinematic()) return;
  n.body->setLinearVelocity(bt(v) * n.body->getLinearFactor());
  if (v.sqrMagnitude() > 0) n.body->activate();
}

void WorldImpl::setBodyAngularVelocity(BodyNode& n, const Vector3& w) {
  if (n.rb->isKinematic()) return;
  n.body->setAngularVelocity(bt(w) * n.body->getAngularFactor());
  if (w.sqrMagnitude() > 0) n.body->activate();
}

// Force and Acceleration add up until the step uses them; Impulse and VelocityChange alter the
// velocity at once. Bullet divides by the mass, so the two modes that ignore mass multiply by it
// first: 3 m/s^2 on 2 kg is passed as 6 N. A zero force returns before it could wake the body.
void WorldImpl::addForce(BodyNode& n, const Vector3& f, ForceMode mode) {
  if (n.rb->isKinematic() || f.sqrMagnitude() == 0) return;
  btRigidBody* b = n.body;
  float m = b->getInvMass() > 0 ? 1.0f / b->getInvMass() : 0.0f;
  switch (mode) {
    case ForceMode::Force: b->applyCentralForce(bt(f)); break;
    case ForceMode::Acceleration: b->applyCentralForce(bt(f * m)); break;
    case ForceMode::Impulse: b->applyCentralImpulse(bt(f)); break;
    case ForceMode::VelocityChange: b->applyCentralImpulse(bt(f * m)); break;
  }
  b->activate();
}

void WorldImpl::addTorque(BodyNode& n, const Vector3& t, ForceMode mode) {
  if (n.rb->isKinematic() || t.sqrMagnitude() == 0) return;
  btRigidBody* b = n.body;
  // Torque that gives angular acceleration t: the world inertia times t.
  auto inertiaTimes = [&](const Vector3& v) {
    // The local inertia is a diagonal in the body's axes, so the vector is turned into them,
    // scaled and turned back.
    Quaternion q = mo(b->getWorldTransform().getRotation());
    Vector3 local = Quaternion::inverse(q) * v;
    btVector3 I = b->getLocalInertia();
    return q * Vector3{local.x * I.x(), local.y * I.y(), local.z * I.z()};
  };
  switch (mode) {
    case ForceMode::Force: b->applyTorque(bt(t)); break;
    case ForceMode::Acceleration: b->applyTorque(bt(inertiaTimes(t))); break;
    case ForceMode::Impulse: b->applyTorqueImpulse(bt(t)); break;
    case ForceMode::VelocityChange: b->applyTorqueImpulse(bt(inertiaTimes(t))); break;
  }
  b->activate();
}

void WorldImpl::addForceAtPosition(BodyNode& n, const Vector3& f, const Vector3& p, ForceMode mode) {
  if (n.rb->isKinematic() || f.sqrMagnitude() == 0) return;
  btRigidBody* b = n.body;
  float m = b->getInvMass() > 0 ? 1.0f / b->getInvMass() : 0.0f;
  // Bullet wants the arm from the centre of mass in world axes, not from the object's origin. A
  // force off the centre also turns the body, and the mass factor `m` does not cancel the inertia
  // in that turn.
  btVector3 rel = bt(p) - b->getCenterOfMassPosition();
  switch (mode) {
    case ForceMode::Force: b->applyForce(bt(f), rel); break;
    case ForceMode::Acceleration: b->applyForce(bt(f * m), rel); break;
    case ForceMode::Impulse: b->applyImpulse(bt(f), rel); break;
    case ForceMode::VelocityChange: b->applyImpulse(bt(f * m), rel); break;
  }
  b->activate();
}

// The inverse of teleportBody: takes the rotated centre offset off Bullet's origin to get the
// object's origin.
Vector3 WorldImpl::bodyPosition(const BodyNode& n) const {
  const btTransform& t = n.body->getWorldTransform();
  return mo(t.getOrigin()) - mo(t.getRotation()) * n.com;
}

Quaternion WorldImpl::bodyRotation(const BodyNode& n) const { return mo(n.body->getWorldTransform().getRotation()); }

void WorldImpl::teleportBody(BodyNode& n, const Vector3& objectPos, const Quaternion& rot) {
  btTransform t = bt(objectPos + rot * n.com, rot);
  n.body->setWorldTransform(t);
  // Both poses are set so that no motion is read from the gap between the old place and the new
  // one.
  n.body->setInterpolationWorldTransform(t);
  if (n.body->isInWorld()) dynamics->updateSingleAabb(n.body);
  n.body->activate();
}

// A body that Bullet has only marked as wanting to sleep still counts as awake.
bool WorldImpl::bodySleeping(const BodyNode& n) const { return !n.body->isActive(); }

void WorldImpl::sleepBody(BodyNode& n) {
  if (n.rb->isKinematic()) return;
  // Cleared so that the body starts from rest when something wakes it.
  n.body->setLinearVelocity(btVector3(0, 0, 0));
  n.body->setAngularVelocity(btVector3(0, 0, 0));
  n.body->setActivationState(ISLAND_SLEEPING);
}

void WorldImpl::wakeBody(BodyNode& n) { n.body->activate(true); }


}  // namespace physics_detail
}  // namespace moto
