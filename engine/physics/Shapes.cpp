// The shape components: their values, content fields and shapes.
#include <algorithm>

#include "engine/physics/BoxCollider.h"
#include "engine/physics/CapsuleCollider.h"
#include "engine/physics/MeshCollider.h"
#include "engine/physics/PlaneCollider.h"
#include "engine/physics/SphereCollider.h"
#include "engine/scene/Fields.h"

namespace moto {

// --- box
void BoxCollider::setCenter(const Vector3& c) {
  // An unchanged value returns early, so setters called every frame do not trigger shapeChanged.
  // The other setters here follow the same pattern.
  if (c == center_) return;
  center_ = c;
  shapeChanged();
}
void BoxCollider::setSize(const Vector3& s) {
  if (s == size_) return;
  size_ = s;
  shapeChanged();
}
// Returns a fresh description built from the current fields, in the object's local terms; each
// shape fills in only the members its kind needs.
Collider::Shape BoxCollider::shape() const {
  Shape s;
  s.kind = ShapeKind::Box;
  s.center = center_;
  s.size = size_;
  return s;
}
// Content values go straight into the fields, past the setters, so their early returns and
// clamping do not apply; the checks after the reads stand in for them.
void BoxCollider::reflect(Fields& f) {
  Collider::reflect(f);
  f("center", center_, field::range(-1e4, 1e4));
  f("size", size_, field::range(0.001, 1e5));
  if (size_.x < 0 || size_.y < 0 || size_.z < 0) f.fail("size", "must not be negative");
}

// --- sphere
void SphereCollider::setCenter(const Vector3& c) {
  if (c == center_) return;
  center_ = c;
  shapeChanged();
}
void SphereCollider::setRadius(float r) {
  // Clamped before comparing, so a negative radius on a sphere already at 0 counts as unchanged.
  r = std::max(r, 0.0f);
  if (r == radius_) return;
  radius_ = r;
  shapeChanged();
}
Collider::Shape SphereCollider::shape() const {
  Shape s;
  s.kind = ShapeKind::Sphere;
  s.center = center_;
  s.radius = radius_;
  return s;
}
void SphereCollider::reflect(Fields& f) {
  Collider::reflect(f);
  f("center", center_, field::range(-1e4, 1e4));
  f("radius", radius_, field::range(0.001, 1e4));
  if (radius_ < 0) f.fail("radius", "must not be negative");
}

// --- capsule
void CapsuleCollider::setCenter(const Vector3& c) {
  if (c == center_) return;
  center_ = c;
  shapeChanged();
}
void CapsuleCollider::setRadius(float r) {
  r = std::max(r, 0.0f);
  if (r == radius_) return;
  radius_ = r;
  shapeChanged();
}
void CapsuleCollider::setHeight(float h) {
  h = std::max(h, 0.0f);
  if (h == height_) return;
  height_ = h;
  shapeChanged();
}
void CapsuleCollider::setDirection(int axis) {
  // Out-of-range axes go to the nearest end: -1 becomes 0 (x) and 5 becomes 2 (z).
  axis = std::clamp(axis, 0, 2);
  if (axis == direction_) return;
  direction_ = axis;
  shapeChanged();
}
Collider::Shape CapsuleCollider::shape() const {
  Shape s;
  s.kind = ShapeKind::Capsule;
  s.center = center_;
  s.radius = radius_;
  // The height includes both round ends, so it cannot be below the diameter: radius 0.5 with
  // height 0.6 gives 1.0, a ball. height_ itself keeps 0.6, so shrinking the radius later brings
  // it back into effect.
  s.height = std::max(height_, 2 * radius_);
  s.direction = direction_;
  return s;
}
void CapsuleCollider::reflect(Fields& f) {
  Collider::reflect(f);
  f("center", center_, field::range(-1e4, 1e4));
  f("radius", radius_, field::range(0.001, 1e4));
  f("height", height_, field::range(0, 1e5));
  f("direction", direction_, field::range(0, 2));
  if (radius_ < 0) f.fail("radius", "must not be negative");
  if (direction_ < 0 || direction_ > 2) f.fail("direction", "expected 0 (x), 1 (y) or 2 (z)");
}

// --- plane
Collider::Shape PlaneCollider::shape() const {
  // No centre or size is set, since the plane is placed by the object's pose alone.
  Shape s;
  s.kind = ShapeKind::Plane;
  return s;
}

// --- mesh
void MeshCollider::setMesh(std::shared_ptr<const TriangleMesh> m) {
  // Compares pointers, not contents: a mesh edited in place and set again is not noticed, while an
  // equal copy counts as new.
  if (m == mesh_) return;
  mesh_ = std::move(m);
  shapeChanged();
}
void MeshCollider::setConvex(bool on) {
  if (on == convex_) return;
  convex_ = on;
  shapeChanged();
}
Collider::Shape MeshCollider::shape() const {
  Shape s;
  s.kind = convex_ ? ShapeKind::ConvexMesh : ShapeKind::Mesh;
  s.mesh = mesh_;
  return s;
}
void MeshCollider::reflect(Fields& f) {
  Collider::reflect(f);
  f("mesh", mesh_);
  f("convex", convex_);
  // Both start empty, so anything in them after the reads means the content gave its geometry
  // inline.
  std::vector<Vector3> vertices;
  std::vector<int> indices;
  f("vertices", vertices, field::range(-1e5, 1e5));
  f("indices", indices);
  if (!vertices.empty() || !indices.empty()) {
    if (mesh_) f.fail("vertices", "give either a mesh asset or vertices and indices, not both");
    auto m = std::make_shared<TriangleMesh>();
    m->vertices = std::move(vertices);
    for (int i : indices) {
      // Tested while still signed, because the cast would turn -1 into 4294967295.
      if (i < 0) f.fail("indices", "indices must not be negative");
      m->indices.push_back(static_cast<uint32_t>(i));
    }
    // An exception from validate() becomes a content error on "indices", whichever array caused
    // it.
    try {
      m->validate();
    } catch (const std::exception& e) {
      f.fail("indices", e.what());
    }
    // Inline geometry ends up in the same member as a mesh asset, so shape() needs no separate
    // case. Each collider read this way owns a new mesh.
    mesh_ = std::move(m);
  }
}

}  // namespace moto
