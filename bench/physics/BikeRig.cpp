/*
 * Builds one sprung two-wheel rig in two ways, from raw Bullet objects in a private world and from
 * engine components in the caller's World. Both take their masses, sizes, spring and start
 * velocities from the same BikeRigParams, so a change to one build has to be made in the other or
 * their timings stop being comparable. On the Bullet side addRig makes a frame and then two
 * wheels, each wheel with its joint, and the accessors count on that order of bodies. rigSlot
 * gives start positions that suit either build.
 */
#include "bench/physics/BikeRig.h"

#include <btBulletDynamicsCommon.h>
#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>

#include <cmath>
#include <vector>

#include "engine/physics/BoxCollider.h"
#include "engine/physics/ConfigurableJoint.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/SphereCollider.h"
#include "engine/scene/World.h"

namespace moto {

// Declaration order matters: the world keeps pointers to the config, dispatcher, broadphase and
// solver, so they come before it and outlive it. All frames share one shape and all wheels
// another.
struct BareBulletRigs::Impl {
  BikeRigParams params;
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
  // Bullet takes half extents, so this box is 4000 x 2 x 4000 m; centred at y = -1, its top lies
  // at y = 0.
  btBoxShape groundShape{btVector3(2000, 1, 2000)};
  btCollisionObject ground;
  btBoxShape frameShape;
  btSphereShape wheelShape;
  std::vector<std::unique_ptr<btRigidBody>> bodies;
  std::vector<std::unique_ptr<btTypedConstraint>> joints;

  explicit Impl(const BikeRigParams& s)
      : params(s),
        frameShape(btVector3(s.frameSize.x, s.frameSize.y, s.frameSize.z) * 0.5f),
        wheelShape(s.wheelRadius) {
    world.setGravity(btVector3(0, -9.81f, 0));
    // The settings the engine's layer uses, so the comparison is fair.
    world.getSolverInfo().m_numIterations = s.solverIterations;
    world.getSolverInfo().m_solverMode |= SOLVER_USE_2_FRICTION_DIRECTIONS;
    // Only active objects get their bounding boxes refreshed each step; sleeping ones skip that
    // cost.
    world.setForceUpdateAllAabbs(false);
    ground.setCollisionShape(&groundShape);
    ground.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0, -1, 0)));
    ground.setFriction(0.8f);
    world.addCollisionObject(&ground);
  }
  // Joints leave the world before the bodies they refer to, and everything leaves before the
  // members are freed.
  ~Impl() {
    for (auto& j : joints) world.removeConstraint(j.get());
    for (auto& b : bodies) world.removeRigidBody(b.get());
    world.removeCollisionObject(&ground);
  }
  // The world holds only a raw pointer; `bodies` owns the body. There is no motion state, so the
  // start pose goes in through the construction info and is later read from the body itself.
  btRigidBody* body(btCollisionShape* shape, float mass, const btVector3& pos, const btVector3& vel) {
    btVector3 inertia;
    shape->calculateLocalInertia(mass, inertia);
    btRigidBody::btRigidBodyConstructionInfo ci(mass, nullptr, shape, inertia);
    // Bullet multiplies the friction of the two surfaces, so a wheel on the ground gets 0.8 * 0.8
    // = 0.64.
    ci.m_friction = 0.8f;
    ci.m_startWorldTransform.setOrigin(pos);
    auto b = std::make_unique<btRigidBody>(ci);
    b->setFlags(0);  // no gyroscopic terms, as in the engine
    b->setSleepingThresholds(0.1f, 0.1f);
    b->setLinearVelocity(vel);
    world.addRigidBody(b.get());
    bodies.push_back(std::move(b));
    return bodies.back().get();
  }
  void wheel(btRigidBody& frame, const btVector3& framePos, float z, const btVector3& vel) {
    btVector3 pos = framePos + btVector3(0, -params.wheelDrop, z);
    btRigidBody* w = body(&wheelShape, params.wheelMass, pos, vel);
    // Spin that matches the rolling speed, so the tyre does not start by skidding: 10 m/s over a
    // 0.33 m radius is about 30.3 rad/s.
    w->setAngularVelocity(btVector3(vel.z() / params.wheelRadius, 0, 0));
    // Both joint frames meet at the wheel's centre, so the joint's offset is zero as built and the
    // limits below count from there.
    btTransform inFrame(btQuaternion::getIdentity(), btVector3(0, -params.wheelDrop, z));
    btTransform inWheel = btTransform::getIdentity();
    auto j = std::make_unique<btGeneric6DofSpring2Constraint>(frame, *w, inFrame, inWheel, RO_XYZ);
    j->setLinearLowerLimit(btVector3(0, -params.suspensionTravel, 0));
    j->setLinearUpperLimit(btVector3(0, params.suspensionTravel, 0));
    j->setAngularLowerLimit(btVector3(1, 0, 0));  // x free (lower > upper), y and z locked
    j->setAngularUpperLimit(btVector3(-1, 0, 0));
    j->enableSpring(1, true);
    // Index 1 is the y axis. The false stops Bullet from lowering the stiffness to suit the time
    // step.
    j->setStiffness(1, params.suspensionSpring, false);
    j->setDamping(1, params.suspensionDamper);
    // The spring rests at the built height, so the frame sags under its weight: 150 kg on two
    // springs of 20000 N/m gives 150 * 9.81 / 2 / 20000, about 0.037 m, within the 0.05 m of
    // travel.
    j->setEquilibriumPoint(1, 0);
    // The true turns off collision between the frame and this wheel, which overlap with the
    // default sizes.
    world.addConstraint(j.get(), true);
    joints.push_back(std::move(j));
  }
};

BareBulletRigs::BareBulletRigs(const BikeRigParams& params) : impl_(std::make_unique<Impl>(params)) {}
BareBulletRigs::~BareBulletRigs() = default;

// The frame must be added first: rig r owns bodies 3r (frame), 3r + 1 (front wheel) and 3r + 2
// (rear wheel), which rigCount and the accessors rely on.
void BareBulletRigs::addRig(const Vector3& position, const Vector3& velocity) {
  btVector3 p(position.x, position.y, position.z), v(velocity.x, velocity.y, velocity.z);
  btRigidBody* frame = impl_->body(&impl_->frameShape, impl_->params.frameMass, p, v);
  frame->setAngularFactor(btVector3(1, 1, 0));  // kept upright, as the game keeps its bike's roll
  impl_->wheel(*frame, p, impl_->params.wheelBase * 0.5f, v);
  impl_->wheel(*frame, p, -impl_->params.wheelBase * 0.5f, v);
}

// With zero substeps allowed, Bullet advances by exactly the time given, once per call, with no
// accumulator or interpolation.
void BareBulletRigs::step() { impl_->world.stepSimulation(impl_->params.step, 0, impl_->params.step); }

size_t BareBulletRigs::rigCount() const { return impl_->bodies.size() / 3; }

// `rig` is not checked and must be below rigCount().
Vector3 BareBulletRigs::framePosition(size_t rig) const {
  const btVector3& p = impl_->bodies[rig * 3]->getCenterOfMassPosition();
  return {p.x(), p.y(), p.z()};
}

Vector3 BareBulletRigs::frameVelocity(size_t rig) const {
  const btVector3& v = impl_->bodies[rig * 3]->getLinearVelocity();
  return {v.x(), v.y(), v.z()};
}

GameObject* buildLayerRig(World& world, const BikeRigParams& params, const Vector3& position, const Vector3& velocity) {
  GameObject* frame = world.createObject("Frame");
  frame->transform().setPosition(position);
  auto* frameBody = frame->addComponent<Rigidbody>();
  frameBody->setMass(params.frameMass);
  frameBody->setVelocity(velocity);
  frameBody->setAngularDrag(0);
  frameBody->setConstraints(RigidbodyConstraints::FreezeRotationZ);  // kept upright
  frame->addComponent<BoxCollider>()->setSize(params.frameSize);
  for (int side = 0; side < 2; ++side) {
    float z = (side == 0 ? 0.5f : -0.5f) * params.wheelBase;
    GameObject* wheel = world.createObject(side == 0 ? "FrontWheel" : "RearWheel", frame);
    // The frame is not rotated, so this local offset puts the wheel where Impl::wheel puts its
    // own.
    wheel->transform().setLocalPosition({0, -params.wheelDrop, z});
    auto* rb = wheel->addComponent<Rigidbody>();
    rb->setMass(params.wheelMass);
    rb->setAngularDrag(0);
    // Lifted before the spin is set, so that no cap can cut it.
    rb->setMaxAngularVelocity(kInfinity);
    rb->setVelocity(velocity);
    rb->setAngularVelocity({velocity.z / params.wheelRadius, 0, 0});
    wheel->addComponent<SphereCollider>()->setRadius(params.wheelRadius);
    auto* j = wheel->addComponent<ConfigurableJoint>();
    j->setConnectedBody(frameBody);
    j->setXMotion(ConfigurableJointMotion::Locked);
    j->setYMotion(ConfigurableJointMotion::Limited);
    j->setZMotion(ConfigurableJointMotion::Locked);
    j->setAngularXMotion(ConfigurableJointMotion::Free);
    j->setAngularYMotion(ConfigurableJointMotion::Locked);
    j->setAngularZMotion(ConfigurableJointMotion::Locked);
    j->setLinearLimit({params.suspensionTravel});
    j->setYDrive({params.suspensionSpring, params.suspensionDamper});
  }
  return frame;
}

// Rows of 16, 4 m apart across and 120 m apart along the rolling direction. The height puts the
// bottom of the wheels at y = 0: with the defaults, rig 17 stands at (4, 0.68, 120).
Vector3 rigSlot(size_t i, const BikeRigParams& params) {
  const size_t perRow = 16;
  float x = static_cast<float>(i % perRow) * 4.0f;
  float z = static_cast<float>(i / perRow) * 120.0f;
  return {x, params.wheelDrop + params.wheelRadius, z};
}

}  // namespace moto
