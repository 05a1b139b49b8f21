/*
 * Gives physics tests a quiet World and helpers that fill it with simple objects. A test places
 * bodies and colliders, calls steps() to advance the simulation, then reads transforms or
 * velocities back. The helpers return plain pointers to objects that live in the fixture's World,
 * so they must not be deleted or used after the object is destroyed.
 */
#pragma once
// Small scenes for the physics tests: a World stepped by hand at 0.02 s.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/physics/BoxCollider.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/PlaneCollider.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/SphereCollider.h"
#include "engine/scene/World.h"

namespace moto::test {

inline WorldOptions quietOptions() {
  WorldOptions o;
  o.consoleLog = false;
  return o;
}

class PhysicsScene : public ::testing::Test {
 protected:
  World w{quietOptions()};
  // Must stay below w: members are initialised in declaration order, and this reference is fetched
  // from w.
  PhysicsWorld& physics = w.get<PhysicsWorld>();

  // Whole frames of one fixed step each.
  void steps(int n) {
    for (int i = 0; i < n; ++i) w.frame(w.time().fixedDeltaTime());
  }
  GameObject* ground(float y = 0) {
    GameObject* g = w.createObject("Ground");
    g->setTag("Ground");
    g->transform().setPosition({0, y, 0});
    g->addComponent<PlaneCollider>();
    return g;
  }
  // Has no Rigidbody, which is what keeps it fixed in place.
  GameObject* staticBox(const Vector3& pos, const Vector3& size, const std::string& name = "Wall") {
    GameObject* g = w.createObject(name);
    g->transform().setPosition(pos);
    g->addComponent<BoxCollider>()->setSize(size);
    return g;
  }
  // size holds full edge lengths, so a unit box rests on ground() with its centre at y = 0.5.
  Rigidbody* box(const Vector3& pos, const Vector3& size = {1, 1, 1}, float mass = 1, const std::string& name = "Box") {
    GameObject* g = w.createObject(name);
    g->transform().setPosition(pos);
    auto* rb = g->addComponent<Rigidbody>();
    rb->setMass(mass);
    g->addComponent<BoxCollider>()->setSize(size);
    return rb;
  }
  Rigidbody* ball(const Vector3& pos, float radius = 0.5f, float mass = 1, const std::string& name = "Ball") {
    GameObject* g = w.createObject(name);
    g->transform().setPosition(pos);
    auto* rb = g->addComponent<Rigidbody>();
    rb->setMass(mass);
    g->addComponent<SphereCollider>()->setRadius(radius);
    return rb;
  }
  // A body without colliders and without gravity: pure motion.
  Rigidbody* floating(float mass = 2) {
    GameObject* g = w.createObject("Floating");
    auto* rb = g->addComponent<Rigidbody>();
    rb->setMass(mass);
    rb->setUseGravity(false);
    rb->setAngularDrag(0);
    return rb;
  }
};

// Checks each axis by itself, so a failure shows which one is off. The distance between the points
// may therefore reach about 1.7 times tol.
inline void expectNear(const Vector3& a, const Vector3& b, float tol) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

}  // namespace moto::test
