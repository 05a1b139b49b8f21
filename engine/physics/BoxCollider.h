#pragma once
// A box: content fields center (local) and size (full extents, local), scaled
// by the object's scale.
#include "engine/physics/Collider.h"

namespace moto {

class BoxCollider : public Collider {
 public:
  const Vector3& center() const { return center_; }
  void setCenter(const Vector3& c);
  const Vector3& size() const { return size_; }
  void setSize(const Vector3& s);

  Shape shape() const override;
  void reflect(Fields& f) override;

 private:
  Vector3 center_{};
  Vector3 size_{1, 1, 1};
};

}  // namespace moto
