/*
 * Moves a capsule on command and remembers what it touched. simpleMove() adds gravity to a fall
 * speed and passes the step to move(), which has the physics implementation sweep it and sets the
 * grounded flag that the next simpleMove() starts from. Shape setters report a change only when
 * the value differs.
 */
#include "engine/physics/CharacterController.h"

#include <algorithm>

#include "engine/physics/PhysicsInternal.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/scene/Fields.h"
#include "engine/scene/World.h"

namespace moto {

CharacterController::CharacterController() = default;
CharacterController::~CharacterController() = default;

uint32_t CharacterController::move(const Vector3& motion) {
  float dt = world().time().deltaTime();
  if (motion.sqrMagnitude() < minMoveDistance_ * minMoveDistance_) {
    velocity_ = {};
    return flags_ = CollisionNone;
  }
  Vector3 before = transform().position();
  if (node()) {
    flags_ = physics_detail::implOf(*this).moveController(*node(), *this, motion);
  } else {
    transform().setPosition(before + motion);
    flags_ = CollisionNone;
  }
  grounded_ = (flags_ & CollisionBelow) != 0;
  // Measured from positions, so a wall in the way lowers it; a dt of 0 gives zero velocity instead
  // of a division by zero.
  velocity_ = dt > 0 ? (transform().position() - before) / dt : Vector3{};
  return flags_;
}

bool CharacterController::simpleMove(const Vector3& speed) {
  float dt = world().time().deltaTime();
  Vector3 g = world().get<PhysicsWorld>().gravity();
  fallSpeed_ = grounded_ ? 0.0f : fallSpeed_ + g.y * dt;
  // Falling at 0.5 m/s or more keeps a grounded character pressed down, so the sweep can meet the
  // ground again; with dt 0.02 that is 0.01 m a frame.
  move(Vector3{speed.x, 0, speed.z} * dt + Vector3{0, std::min(fallSpeed_, -0.5f) * dt, 0});
  return grounded_;
}

void CharacterController::setCenter(const Vector3& c) {
  if (c == center_) return;
  center_ = c;
  shapeChanged();
}

void CharacterController::setRadius(float r) {
  r = std::max(r, 0.01f);
  if (r == radius_) return;
  radius_ = r;
  shapeChanged();
}

void CharacterController::setHeight(float h) {
  h = std::max(h, 0.0f);
  if (h == height_) return;
  height_ = h;
  shapeChanged();
}

Collider::Shape CharacterController::shape() const {
  Shape s;
  s.kind = ShapeKind::Capsule;
  s.center = center_;
  s.radius = radius_;
  // A height of 0.5 with radius 0.5 gives 1.0, just the two caps; height() still returns 0.5.
  s.height = std::max(height_, 2 * radius_);
  s.direction = 1;
  return s;
}

void CharacterController::reflect(Fields& f) {
  Collider::reflect(f);
  f("center", center_, field::range(-1e4, 1e4));
  f("radius", radius_, field::range(0.001, 1e3));
  f("height", height_, field::range(0, 1e4));
  f("slopeLimit", slopeLimit_, field::range(0, 180));
  f("stepOffset", stepOffset_, field::range(0, 1e3));
  f("skinWidth", skinWidth_, field::range(0.0001, 10));
  f("minMoveDistance", minMoveDistance_, field::range(0, 10));
  if (radius_ <= 0) f.fail("radius", "must be above 0");
}

}  // namespace moto
