#pragma once
// Small value types shared by the physics components: force modes, frozen axes,
// layer masks and the ray-cast hit record.
#include <cstdint>

#include "engine/core/Math.h"

namespace moto {

class Collider;
class Rigidbody;
class GameObject;
class Transform;

// How addForce and addTorque read their vector.
enum class ForceMode {
  Force,           // newtons (newton metres for torques), applied over the next step: scaled by mass
  Acceleration,    // metres per second squared over the next step, whatever the mass
  Impulse,         // newton seconds, at once: scaled by mass
  VelocityChange,  // metres per second, at once, whatever the mass
};

enum class CollisionDetectionMode {
  Discrete,    // tested at step ends only: fast objects may pass through thin ones
  Continuous,  // swept between steps, for fast small bodies
  // Content may name these two; both sweep as Continuous does.
  ContinuousDynamic,
  ContinuousSpeculative,
};

// Axes a body may not move along or turn about (world axes). Bit flags.
enum class RigidbodyConstraints : int {
  None = 0,
  FreezePositionX = 1 << 1,
  FreezePositionY = 1 << 2,
  FreezePositionZ = 1 << 3,
  FreezeRotationX = 1 << 4,
  FreezeRotationY = 1 << 5,
  FreezeRotationZ = 1 << 6,
  FreezePosition = (1 << 1) | (1 << 2) | (1 << 3),
  FreezeRotation = (1 << 4) | (1 << 5) | (1 << 6),
  FreezeAll = FreezePosition | FreezeRotation,
};
inline RigidbodyConstraints operator|(RigidbodyConstraints a, RigidbodyConstraints b) {
  return static_cast<RigidbodyConstraints>(static_cast<int>(a) | static_cast<int>(b));
}
inline RigidbodyConstraints operator&(RigidbodyConstraints a, RigidbodyConstraints b) {
  return static_cast<RigidbodyConstraints>(static_cast<int>(a) & static_cast<int>(b));
}
inline bool hasFlag(RigidbodyConstraints set, RigidbodyConstraints flag) {
  return (static_cast<int>(set) & static_cast<int>(flag)) != 0;
}

// Layers: GameObject::layer() is 0..31. A mask has bit n set for layer n.
inline constexpr int kDefaultLayer = 0;
inline constexpr int kIgnoreRaycastLayer = 2;
inline constexpr uint32_t kAllLayers = 0xFFFFFFFFu;
// Every layer except "Ignore Raycast".
inline constexpr uint32_t kDefaultRaycastLayers = ~(1u << kIgnoreRaycastLayer);
inline constexpr uint32_t layerBit(int layer) { return 1u << (layer & 31); }

// Whether a query reports trigger colliders.
enum class QueryTriggers {
  UseGlobal,  // PhysicsWorld::queriesHitTriggers() (false unless changed)
  Ignore,
  Collide,
};

// Where a ray met a collider. The pointers stay valid until that collider is
// destroyed; read them in the same step.
struct RaycastHit {
  Vector3 point;
  Vector3 normal;
  float distance = 0;
  Collider* collider = nullptr;
  Rigidbody* rigidbody = nullptr;  // the collider's body; null for static colliders

  GameObject* gameObject() const;
  Transform* transform() const;
};

}  // namespace moto
