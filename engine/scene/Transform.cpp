/*
 * Stores each object's local pose and works out its world pose on demand. Changes mark a transform
 * and everything below it dirty, and the next `update` recomputes from the nearest clean ancestor
 * down. World-space setters go the other way, turning the wanted pose into a local one through the
 * parent's world pose. Both directions rely on one invariant: below a dirty transform everything
 * is dirty, and above a clean one everything is clean.
 */
#include "engine/scene/Transform.h"

#include <algorithm>
#include <cassert>

#include "engine/scene/GameObject.h"
#include "engine/scene/World.h"

namespace moto {

void Transform::update() const {
  if (!dirty_) return;
  if (parent_) {
    parent_->update();
    worldRotation_ = (parent_->worldRotation_ * localRotation_).normalized();
    // A parent at (10, 0, 0) with scale 2 and no rotation puts a child at local (1, 0, 0) at world
    // (12, 0, 0).
    worldPosition_ =
        parent_->worldPosition_ + parent_->worldRotation_ * Vector3::scale(parent_->worldScale_, localPosition_);
    worldScale_ = Vector3::scale(parent_->worldScale_, localScale_);
  } else {
    worldPosition_ = localPosition_;
    worldRotation_ = localRotation_;
    worldScale_ = localScale_;
  }
  dirty_ = false;
}

void Transform::markDirty() {
  // Descendants see the change through changeCount(), which adds ours.
  ++changes_;
  // Already dirty means the descendants are too, so repeated changes between two reads cost no
  // further walk. The count above still rises for each.
  if (dirty_) return;
  dirty_ = true;
  for (Transform* c : children_) c->markStale();
}

// Leaves the count alone: a descendant's total already includes this change through its ancestors,
// and raising it here would count it twice.
void Transform::markStale() {
  if (dirty_) return;
  dirty_ = true;
  for (Transform* c : children_) c->markStale();
}

// Sets our own count so that the total goes on from `before` even though the ancestors' share
// changed. With a total of 7 and a new parent at 10 it stores 7 + 1 - 10, which wraps, and the sum
// wraps back to 8. Otherwise the total could land on an old value and hide the move.
void Transform::continueCountFrom(uint32_t before) {
  uint32_t above = parent_ ? parent_->changeCount() : 0;
  changes_ = before + 1 - above;
}

void Transform::setLocalPosition(const Vector3& p) {
  localPosition_ = p;
  markDirty();
}

void Transform::setLocalRotation(const Quaternion& q) {
  localRotation_ = q.normalized();
  markDirty();
}

void Transform::setLocalScale(const Vector3& s) {
  localScale_ = s;
  markDirty();
}

void Transform::setLocalPose(const Vector3& p, const Quaternion& q, const Vector3& s) {
  localPosition_ = p;
  localRotation_ = q.normalized();
  localScale_ = s;
  markDirty();
}

// A zero axis gives 0 instead of infinity: (2, 0, 4) becomes (0.5, 0, 0.25). Positions under a
// flattened parent thus get local 0 on that axis.
static Vector3 safeInverseScale(const Vector3& s) {
  return {s.x != 0 ? 1.0f / s.x : 0.0f, s.y != 0 ? 1.0f / s.y : 0.0f, s.z != 0 ? 1.0f / s.z : 0.0f};
}

void Transform::setPosition(const Vector3& p) {
  if (parent_) {
    parent_->update();
    // Undoes `update` in reverse order: the parent's position, then its rotation, then its scale.
    localPosition_ = Vector3::scale(safeInverseScale(parent_->worldScale_),
                                    Quaternion::inverse(parent_->worldRotation_) * (p - parent_->worldPosition_));
  } else {
    localPosition_ = p;
  }
  markDirty();
}

void Transform::setRotation(const Quaternion& q) {
  if (parent_) {
    parent_->update();
    localRotation_ = (Quaternion::inverse(parent_->worldRotation_) * q).normalized();
  } else {
    localRotation_ = q.normalized();
  }
  markDirty();
}

void Transform::setPositionAndRotation(const Vector3& p, const Quaternion& q) {
  // What setRotation and then setPosition do, with one change instead of two.
  if (parent_) {
    parent_->update();
    localRotation_ = (Quaternion::inverse(parent_->worldRotation_) * q).normalized();
    localPosition_ = Vector3::scale(safeInverseScale(parent_->worldScale_),
                                    Quaternion::inverse(parent_->worldRotation_) * (p - parent_->worldPosition_));
  } else {
    localRotation_ = q.normalized();
    localPosition_ = p;
  }
  markDirty();
}

Vector3 Transform::transformPoint(const Vector3& local) const {
  update();
  return worldPosition_ + worldRotation_ * Vector3::scale(worldScale_, local);
}

Vector3 Transform::inverseTransformPoint(const Vector3& world) const {
  update();
  return Vector3::scale(safeInverseScale(worldScale_), Quaternion::inverse(worldRotation_) * (world - worldPosition_));
}

Vector3 Transform::transformVector(const Vector3& local) const {
  update();
  return worldRotation_ * Vector3::scale(worldScale_, local);
}

Vector3 Transform::inverseTransformVector(const Vector3& world) const {
  update();
  return Vector3::scale(safeInverseScale(worldScale_), Quaternion::inverse(worldRotation_) * world);
}

void Transform::translate(const Vector3& delta, Space space) {
  // A Self delta is turned by the rotation but not scaled, so its length is in world units.
  setPosition(position() + (space == Space::Self ? rotation() * delta : delta));
}

void Transform::rotate(const Vector3& axis, float degrees, Space space) {
  if (space == Space::Self) {
    // Multiplying on the right turns about the object's own axes, on the left, as below, about the
    // world's.
    setLocalRotation(localRotation_ * Quaternion::angleAxis(degrees, axis));
  } else {
    setRotation(Quaternion::angleAxis(degrees, axis) * rotation());
  }
}

void Transform::rotate(const Vector3& e, Space space) {
  Quaternion q = Quaternion::euler(e);
  if (space == Space::Self) setLocalRotation(localRotation_ * q);
  else setRotation(q * rotation());
}

void Transform::rotateAround(const Vector3& point, const Vector3& axis, float degrees) {
  Quaternion q = Quaternion::angleAxis(degrees, axis);
  Vector3 p = position();
  setPosition(point + q * (p - point));
  setRotation(q * rotation());
}

void Transform::lookAt(const Vector3& worldPoint, const Vector3& worldUp) {
  Vector3 d = worldPoint - position();
  // Closer than about 1e-6 units there is no usable direction, so the rotation stays as it is.
  if (d.sqrMagnitude() < 1e-12f) return;
  setRotation(Quaternion::lookRotation(d, worldUp));
}

size_t Transform::siblingIndex() const {
  if (!parent_) return owner_.world().rootIndex(owner_);
  auto it = std::find(parent_->children_.begin(), parent_->children_.end(), this);
  return static_cast<size_t>(it - parent_->children_.begin());
}

// The index counts after removal: moving A to 1 in A, B, C gives B, A, C, and too large an index
// means last. Roots are left where they are.
void Transform::setSiblingIndex(size_t index) {
  if (!parent_) return;
  auto& v = parent_->children_;
  std::erase(v, this);
  v.insert(v.begin() + static_cast<long>(std::min(index, v.size())), this);
}

// Empty parts are skipped, so "/Arm//Hand" equals "Arm/Hand" and an empty path gives this
// transform. Among siblings of one name only the first is searched.
Transform* Transform::find(std::string_view path) const {
  const Transform* cur = this;
  while (!path.empty()) {
    size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    if (part.empty()) continue;
    const Transform* next = nullptr;
    for (Transform* c : cur->children_) {
      if (c->owner_.name() == part) {
        next = c;
        break;
      }
    }
    if (!next) return nullptr;
    cur = next;
  }
  return const_cast<Transform*>(cur);
}

Transform* Transform::root() {
  Transform* t = this;
  while (t->parent_) t = t->parent_;
  return t;
}

// True for the transform itself, which is how `setParent` also refuses to make it its own parent.
bool Transform::isChildOf(const Transform& other) const {
  for (const Transform* t = this; t; t = t->parent_)
    if (t == &other) return true;
  return false;
}

void Transform::detachFromParent() {
  if (parent_) std::erase(parent_->children_, this);
  parent_ = nullptr;
}

void Transform::setParent(Transform* parent, bool worldPositionStays) {
  if (parent == parent_) return;
  if (parent && parent->isChildOf(*this)) return;  // would make a cycle
  // The world pose and count are read while the old parent is still linked, since both depend on
  // it.
  Vector3 wp = position();
  Quaternion wr = rotation();
  Vector3 ws = lossyScale();
  uint32_t before = changeCount();
  bool wasRoot = parent_ == nullptr;
  detachFromParent();
  parent_ = parent;
  if (parent) parent->children_.push_back(this);
  owner_.world().rootChanged(owner_, wasRoot, parent == nullptr);
  if (worldPositionStays) {
    if (parent) {
      parent->update();
      Vector3 inv = safeInverseScale(parent->worldScale_);
      localRotation_ = (Quaternion::inverse(parent->worldRotation_) * wr).normalized();
      localPosition_ = Vector3::scale(inv, Quaternion::inverse(parent->worldRotation_) * (wp - parent->worldPosition_));
      localScale_ = Vector3::scale(inv, ws);
    } else {
      localPosition_ = wp;
      localRotation_ = wr;
      localScale_ = ws;
    }
  }
  continueCountFrom(before);
  // Cleared so that `markDirty` can't return early and does reach the children, whose world poses
  // came from the old parent.
  dirty_ = false;
  markDirty();
  owner_.hierarchyActivationChanged();
}

}  // namespace moto
