#pragma once
// Static ground without an edge: the infinite plane through the object's origin
// whose normal is the object's up. Only static: on a body it is reported as a
// content error and left out.
#include "engine/physics/Collider.h"

namespace moto {

class PlaneCollider : public Collider {
 public:
  Shape shape() const override;
};

}  // namespace moto
