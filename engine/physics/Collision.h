#pragma once
// What a collision hook receives: the other collider, its object and body, and
// the contact of this step. Trigger hooks receive the other Collider instead.
#include <string>
#include <vector>

#include "engine/core/Math.h"

namespace moto {

class Collider;
class Rigidbody;
class GameObject;
class Transform;

struct ContactPoint {
  Vector3 point;        // world position, midway between the two surfaces
  Vector3 normal;       // world direction pointing from the other collider towards this one
  float separation = 0; // negative while the surfaces overlap
  Collider* thisCollider = nullptr;
  Collider* otherCollider = nullptr;
};

struct Collision {
  Collider* collider = nullptr;      // the other collider
  GameObject* gameObject = nullptr;  // its object
  Rigidbody* rigidbody = nullptr;    // its body; null when it is static
  Collider* thisCollider = nullptr;  // ours (on this object or below this body)
  // The other's velocity minus ours at the first contact point (m/s); its length
  // is the impact speed.
  Vector3 relativeVelocity;
  // Total impulse the solver applied at the contacts this step (N s), pushing us.
  Vector3 impulse;
  std::vector<ContactPoint> contacts;

  Transform* transform() const;
  const std::string& tag() const;
  bool compareTag(const std::string& t) const { return tag() == t; }
  size_t contactCount() const { return contacts.size(); }
};

}  // namespace moto
