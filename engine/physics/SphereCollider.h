#pragma once
// A ball: content fields center (local) and radius, scaled by the largest axis
// of the object's scale.
#include "engine/physics/Collider.h"

namespace moto {

class SphereCollider : public Collider {
 public:
  const Vector3& center() const { return center_; }
  void setCenter(const Vector3& c);
  float radius() const { return radius_; }
  void setRadius(float r);

  Shape shape() const override;
  void reflect(Fields& f) override;

 private:
  Vector3 center_{};
  float radius_ = 0.5f;
};

}  // namespace moto
