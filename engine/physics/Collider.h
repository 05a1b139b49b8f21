#pragma once
// Base of the collider components. A collider belongs to the nearest enabled
// Rigidbody on its object or above it (the body's shape is the compound of its
// colliders); without one it is static. Enabling a collider adds it to the
// simulation, disabling (or deactivating its object, or destroying it) removes
// it; pairs it was in end without exit hooks, as in the common engines.
//
// Trigger colliders do not push anything: they report onTriggerEnter/Stay/Exit
// with the other collider, to the components of both colliders' objects (and of
// their bodies' objects). Ray casts skip triggers unless asked for them.
//
// Content fields shared by every collider: isTrigger, sharedMaterial (a
// PhysicsMaterial asset name), plus each shape's own.
#include <memory>

#include "engine/core/Math.h"
#include "engine/physics/PhysicsTypes.h"
#include "engine/scene/Component.h"

namespace moto {

class PhysicsMaterial;
class PhysicsWorld;
class Rigidbody;
class TriangleMesh;
namespace physics_detail {
struct ColliderNode;
struct WorldImpl;
}

class Collider : public Component {
 public:
  Collider();
  ~Collider() override;

  bool isTrigger() const { return isTrigger_; }
  void setIsTrigger(bool on);

  // Shared: editing the material changes every collider that uses it.
  const std::shared_ptr<PhysicsMaterial>& sharedMaterial() const { return material_; }
  void setSharedMaterial(std::shared_ptr<PhysicsMaterial> m);

  // The body this collider is part of, or null when it is static (or not in
  // the simulation).
  Rigidbody* attachedRigidbody() const;
  // True while it is part of the simulation.
  bool inSimulation() const { return node_ != nullptr; }

  // A ray against this collider alone.
  bool raycast(const Vector3& origin, const Vector3& direction, RaycastHit& hit, float maxDistance) const;

  // --- the shape, for the physics layer ---
  enum class ShapeKind { Box, Sphere, Capsule, Plane, Mesh, ConvexMesh };
  struct Shape {
    ShapeKind kind = ShapeKind::Box;
    Vector3 center;          // local to the object, before scale
    Vector3 size{1, 1, 1};   // box: full extents
    float radius = 0.5f;     // sphere, capsule
    float height = 2.0f;     // capsule: full height, caps included
    int direction = 1;       // capsule axis: 0 x, 1 y, 2 z
    std::shared_ptr<const TriangleMesh> mesh;
  };
  virtual Shape shape() const = 0;

  void reflect(Fields& f) override;
  void awake() override;
  void onEnable() override;
  void onDisable() override;
  void onDestroy() override;

  physics_detail::ColliderNode* node() const { return node_; }

 protected:
  // Subclasses call this when a shape value changes; the body or static object
  // is rebuilt before the next step or query.
  void shapeChanged();
  // Values equal within this are "unchanged" (setting them again costs nothing).
  static bool same(const Vector3& a, const Vector3& b) { return a == b; }

 private:
  friend struct physics_detail::WorldImpl;
  bool isTrigger_ = false;
  std::shared_ptr<PhysicsMaterial> material_;
  PhysicsWorld* physics_ = nullptr;
  physics_detail::ColliderNode* node_ = nullptr;
};

}  // namespace moto
