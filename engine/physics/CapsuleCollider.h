#pragma once
// A capsule: content fields center (local), radius, height (full, caps
// included; never less than twice the radius) and direction (0 x, 1 y, 2 z).
#include "engine/physics/Collider.h"

namespace moto {

class CapsuleCollider : public Collider {
 public:
  const Vector3& center() const { return center_; }
  void setCenter(const Vector3& c);
  float radius() const { return radius_; }
  void setRadius(float r);
  float height() const { return height_; }
  void setHeight(float h);
  int direction() const { return direction_; }
  void setDirection(int axis);

  Shape shape() const override;
  void reflect(Fields& f) override;

 private:
  Vector3 center_{};
  float radius_ = 0.5f;
  float height_ = 2.0f;
  int direction_ = 1;
};

}  // namespace moto
