#pragma once
// A walking capsule that is moved by game code, not by forces: move() sweeps it
// through the world, sliding along what it meets, climbing steps up to
// stepOffset and slopes up to slopeLimit. It stands upright (its capsule is
// along world y whatever the object's rotation). Bodies collide with it as with
// a moving kinematic object; ray casts hit it.
//
// While move() pushes into another collider, both get collision enter/stay/exit
// hooks at the next physics step (another controller included), as if they
// touched; the controller's own object gets them with the other collider.
//
// Content fields: center, radius, height, slopeLimit (degrees), stepOffset,
// skinWidth, minMoveDistance, plus the Collider fields.
#include <cstdint>

#include "engine/physics/Collider.h"

namespace moto {

enum CollisionFlags : uint32_t {
  CollisionNone = 0,
  CollisionSides = 1,
  CollisionAbove = 2,
  CollisionBelow = 4,
};

class CharacterController : public Collider {
 public:
  CharacterController();
  ~CharacterController() override;

  // Moves by `motion` (metres, world axes) now and returns what it touched.
  uint32_t move(const Vector3& motion);
  // Moves at `speed` (m/s, horizontal) for this frame with gravity, as a
  // walking character does; true when grounded afterwards.
  bool simpleMove(const Vector3& speed);

  bool isGrounded() const { return grounded_; }
  uint32_t collisionFlags() const { return flags_; }
  // The actual displacement of the last move divided by the frame time.
  Vector3 velocity() const { return velocity_; }

  const Vector3& center() const { return center_; }
  void setCenter(const Vector3& c);
  float radius() const { return radius_; }
  void setRadius(float r);
  float height() const { return height_; }
  void setHeight(float h);
  float slopeLimit() const { return slopeLimit_; }
  void setSlopeLimit(float degrees) { slopeLimit_ = degrees; }
  float stepOffset() const { return stepOffset_; }
  void setStepOffset(float metres) { stepOffset_ = metres; }
  float skinWidth() const { return skinWidth_; }
  void setSkinWidth(float metres) { skinWidth_ = metres; }
  float minMoveDistance() const { return minMoveDistance_; }
  void setMinMoveDistance(float metres) { minMoveDistance_ = metres; }

  Shape shape() const override;
  void reflect(Fields& f) override;

 private:
  Vector3 center_{0, 0, 0};
  float radius_ = 0.5f;
  float height_ = 2.0f;
  float slopeLimit_ = 45.0f;
  float stepOffset_ = 0.3f;
  float skinWidth_ = 0.08f;
  float minMoveDistance_ = 0.001f;

  bool grounded_ = false;
  uint32_t flags_ = CollisionNone;
  Vector3 velocity_{};
  float fallSpeed_ = 0;  // simpleMove's gravity
};

}  // namespace moto
