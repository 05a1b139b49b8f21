#pragma once
// Inside the Bullet wrapper: Bullet's rigid world with our own steps.
#include "engine/physics/bullet/BulletCommon.h"

namespace moto {
namespace physics_detail {

// Rigid world's special steps: per-contact materials before solving, the
// angular speed cap before poses are integrated.
class MotoDynamicsWorld : public btDiscreteDynamicsWorld {
 public:
  MotoDynamicsWorld(WorldImpl& impl, btDispatcher* d, btBroadphaseInterface* b, btConstraintSolver* s,
                    btCollisionConfiguration* c)
      : btDiscreteDynamicsWorld(d, b, s, c), impl_(impl) {}

 protected:
  void solveConstraints(btContactSolverInfo& info) override {
    applyMaterials();
    btDiscreteDynamicsWorld::solveConstraints(info);
  }
  // Kinematic bodies given a move this step keep the velocity we set; the
  // others get theirs from their poses, as Bullet does.
  void saveKinematicState(btScalar dt) override {
    for (int i = 0; i < m_collisionObjects.size(); ++i) {
      btRigidBody* b = btRigidBody::upcast(m_collisionObjects[i]);
      if (!b || !b->isKinematicObject() || b->getActivationState() == ISLAND_SLEEPING) continue;
      BodyNode* n = bodyOf(b);
      if (n && (n->hasMovePos || n->hasMoveRot)) continue;
      b->saveKinematicState(dt);
    }
  }
  void integrateTransforms(btScalar dt) override {
    for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i) {
      btRigidBody* b = m_nonStaticRigidBodies[i];
      BodyNode* n = bodyOf(b);
      if (!n || b->isStaticOrKinematicObject()) continue;
      float cap = n->rb->maxAngularVelocity();
      if (!(cap < kInfinity)) continue;
      const btVector3& w = b->getAngularVelocity();
      float len2 = w.length2();
      if (len2 > cap * cap) b->setAngularVelocity(w * (cap / std::sqrt(len2)));
    }
    // Bullet limits how far a body may turn in one step (about 45 degrees) by
    // scaling its whole angular velocity for the integration. A wheel at speed
    // turns further than that, and the shrunken turn also holds back the
    // axle's sway with the frame, which the joint then fights: the bike
    // weaves and throws itself over. Turn every body by exactly its angular
    // velocity instead.
    turnedFrom_.resize(static_cast<size_t>(m_nonStaticRigidBodies.size()));
    for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i)
      turnedFrom_[static_cast<size_t>(i)] = m_nonStaticRigidBodies[i]->getWorldTransform().getRotation();
    btDiscreteDynamicsWorld::integrateTransforms(dt);
    for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i) {
      btRigidBody* b = m_nonStaticRigidBodies[i];
      if (b->isStaticOrKinematicObject() || !b->isActive()) continue;
      const btVector3 w = b->getAngularVelocity();
      const btScalar angle = w.length() * dt;
      if (angle < btScalar(0.5) * SIMD_HALF_PI) continue;  // Bullet's own turn was exact
      btQuaternion q = btQuaternion(w / w.length(), angle) * turnedFrom_[static_cast<size_t>(i)];
      q.normalize();
      btTransform t = b->getWorldTransform();
      t.setRotation(q);
      b->setWorldTransform(t);
      b->setInterpolationWorldTransform(t);
    }
  }


 public:
  void resetLocalTime() { m_localTime = 0; }

 private:
  void applyMaterials() {
    btDispatcher* d = getDispatcher();
    const int count = d->getNumManifolds();
    const float slip = impl_.staticSlipSpeed;
    for (int i = 0; i < count; ++i) {
      btPersistentManifold* m = d->getManifoldByIndexInternal(i);
      const int points = m->getNumContacts();
      if (points == 0) continue;
      const btCollisionObject* o0 = m->getBody0();
      const btCollisionObject* o1 = m->getBody1();
      if (!o0->hasContactResponse() || !o1->hasContactResponse()) continue;
      for (int p = 0; p < points; ++p) {
        btManifoldPoint& cp = m->getContactPoint(p);
        ColliderNode* c0 = colliderOf(o0, cp.m_index0);
        ColliderNode* c1 = colliderOf(o1, cp.m_index1);
        const PhysicsMaterial& m0 =
            c0 && c0->collider->sharedMaterial() ? *c0->collider->sharedMaterial() : PhysicsMaterial::defaults();
        const PhysicsMaterial& m1 =
            c1 && c1->collider->sharedMaterial() ? *c1->collider->sharedMaterial() : PhysicsMaterial::defaults();
        Vector3 rel = velocityAt(o0, cp.getPositionWorldOnA()) - velocityAt(o1, cp.getPositionWorldOnB());
        Vector3 n = mo(cp.m_normalWorldOnB);
        Vector3 tangential = rel - n * Vector3::dot(rel, n);
        bool sliding = tangential.sqrMagnitude() > slip * slip;
        cp.m_combinedFriction =
            sliding ? PhysicsMaterial::combine(m0.dynamicFriction, m1.dynamicFriction, m0.frictionCombine, m1.frictionCombine)
                    : PhysicsMaterial::combine(m0.staticFriction, m1.staticFriction, m0.frictionCombine, m1.frictionCombine);
        cp.m_combinedRestitution =
            PhysicsMaterial::combine(m0.bounciness, m1.bounciness, m0.bounceCombine, m1.bounceCombine);
      }
    }
  }

  WorldImpl& impl_;
  std::vector<btQuaternion> turnedFrom_;
};

// The collision filter of the broadphase: layers, ignored pairs, and which

}  // namespace physics_detail
}  // namespace moto
