#pragma once
// Placement of a game object: local position, rotation and scale relative to its
// parent, with world values cached and recomputed only after a change above.
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/core/Math.h"

namespace moto {

class GameObject;

enum class Space { World, Self };

class Transform {
 public:
  explicit Transform(GameObject& owner) : owner_(owner) {}
  Transform(const Transform&) = delete;
  Transform& operator=(const Transform&) = delete;

  GameObject& gameObject() const { return owner_; }

  // Hierarchy
  Transform* parent() const { return parent_; }
  // Re-parents; with worldPositionStays the world pose is kept, otherwise the
  // local values are kept (and the world pose changes with the new parent).
  void setParent(Transform* parent, bool worldPositionStays = true);
  size_t childCount() const { return children_.size(); }
  Transform* child(size_t i) const { return i < children_.size() ? children_[i] : nullptr; }
  const std::vector<Transform*>& children() const { return children_; }
  size_t siblingIndex() const;
  void setSiblingIndex(size_t index);
  // Descendant by path "a/b/c" of child names; null if there is none.
  Transform* find(std::string_view path) const;
  Transform* root();
  bool isChildOf(const Transform& other) const;

  // Local values
  const Vector3& localPosition() const { return localPosition_; }
  const Quaternion& localRotation() const { return localRotation_; }
  const Vector3& localScale() const { return localScale_; }
  void setLocalPosition(const Vector3& p);
  void setLocalRotation(const Quaternion& q);
  void setLocalScale(const Vector3& s);
  // All three at once: one change for observers and children, not three.
  void setLocalPose(const Vector3& p, const Quaternion& q, const Vector3& s);
  Vector3 localEulerAngles() const { return localRotation_.eulerAngles(); }
  void setLocalEulerAngles(const Vector3& e) { setLocalRotation(Quaternion::euler(e)); }

  // World values
  Vector3 position() const { update(); return worldPosition_; }
  Quaternion rotation() const { update(); return worldRotation_; }
  Vector3 lossyScale() const { update(); return worldScale_; }
  void setPosition(const Vector3& p);
  void setRotation(const Quaternion& q);
  void setPositionAndRotation(const Vector3& p, const Quaternion& q);
  Vector3 eulerAngles() const { return rotation().eulerAngles(); }
  void setEulerAngles(const Vector3& e) { setRotation(Quaternion::euler(e)); }

  Vector3 forward() const { return rotation() * Vector3::forward(); }
  Vector3 right() const { return rotation() * Vector3::right(); }
  Vector3 up() const { return rotation() * Vector3::up(); }

  // Between local and world space
  Vector3 transformPoint(const Vector3& local) const;
  Vector3 inverseTransformPoint(const Vector3& world) const;
  Vector3 transformDirection(const Vector3& local) const { return rotation() * local; }
  Vector3 inverseTransformDirection(const Vector3& world) const { return Quaternion::inverse(rotation()) * world; }
  Vector3 transformVector(const Vector3& local) const;
  Vector3 inverseTransformVector(const Vector3& world) const;

  // Motion helpers
  void translate(const Vector3& delta, Space space = Space::Self);
  void rotate(const Vector3& axis, float degrees, Space space = Space::Self);
  void rotate(const Vector3& eulers, Space space = Space::Self);
  void rotateAround(const Vector3& point, const Vector3& axis, float degrees);
  void lookAt(const Vector3& worldPoint, const Vector3& worldUp = Vector3::up());

  // Rises whenever the world pose of this transform changes, so observers
  // (physics, rendering, network sync) can tell whether someone moved it.
  // Each transform counts its own changes and adds its parents' counts, so a
  // change need not be written into every descendant.
  uint32_t changeCount() const {
    uint32_t n = changes_;
    for (const Transform* p = parent_; p; p = p->parent_) n += p->changes_;
    return n;
  }

 private:
  friend class GameObject;
  friend class World;
  friend class ContentLibrary;
  friend class Prefab;
  void update() const;
  // Counts a change here and marks this subtree's world values stale. A dirty
  // transform's descendants are all dirty too (update cleans parents first),
  // so the walk stops where it meets one.
  void markDirty();
  void markStale();  // markDirty's walk below, without counting
  void detachFromParent();
  // After the parent changed: counts one change on from `before` (the count
  // under the old parent), so the new total still differs from every earlier one.
  void continueCountFrom(uint32_t before);

  GameObject& owner_;
  Transform* parent_ = nullptr;
  std::vector<Transform*> children_;
  Vector3 localPosition_{};
  Quaternion localRotation_{};
  Vector3 localScale_{1, 1, 1};
  mutable Vector3 worldPosition_{};
  mutable Quaternion worldRotation_{};
  mutable Vector3 worldScale_{1, 1, 1};
  mutable bool dirty_ = false;
  uint32_t changes_ = 0;  // own changes; changeCount() adds the parents'

};

}  // namespace moto
