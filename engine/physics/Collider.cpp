/*
 * Ties a collider component to the physics simulation: enabling it makes a node in the physics
 * layer, disabling removes that node, and a null node_ means it is out. Shape edits and the ray
 * cast reach the layer only through the node. The small lookups on hits and collisions give null
 * or an empty tag when there is no object.
 */
#include "engine/physics/Collider.h"

#include "engine/physics/Collision.h"
#include "engine/physics/PhysicsInternal.h"
#include "engine/physics/PhysicsMaterial.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "engine/scene/Fields.h"
#include "engine/scene/World.h"

namespace moto {

GameObject* RaycastHit::gameObject() const { return collider ? &collider->gameObject() : nullptr; }
Transform* RaycastHit::transform() const { return collider ? &collider->transform() : nullptr; }

Transform* Collision::transform() const { return gameObject ? &gameObject->transform() : nullptr; }
const std::string& Collision::tag() const {
  static const std::string none;
  return gameObject ? gameObject->tag() : none;
}

Collider::Collider() { setKind(Kind::Collider); }

Collider::~Collider() {
  // Does nothing after onDisable, which leaves node_ null.
  if (node_ && physics_) physics_->impl().removeCollider(node_);
}

void Collider::reflect(Fields& f) {
  f("isTrigger", isTrigger_);
  f("sharedMaterial", material_);
}

void Collider::awake() {}

void Collider::onEnable() {
  physics_ = &world().get<PhysicsWorld>();
  if (!node_) node_ = physics_->impl().addCollider(*this);
}

void Collider::onDisable() {
  if (node_) physics_->impl().removeCollider(node_);
  node_ = nullptr;
}

void Collider::onDestroy() {
  onDisable();
  // Ignored pairs are keyed by collider address, so they must go before a new collider can reuse
  // it.
  if (physics_) {
    // Forget the pairs this collider was ignoring.
    physics_->impl().forgetIgnores(this);
  }
}

void Collider::setIsTrigger(bool on) {
  if (on == isTrigger_) return;
  isTrigger_ = on;
  shapeChanged();
}

void Collider::setSharedMaterial(std::shared_ptr<PhysicsMaterial> m) { material_ = std::move(m); }

Rigidbody* Collider::attachedRigidbody() const {
  if (node_) {
    if (node_->attachedTo) return node_->attachedTo;
    // An up-to-date node without a body is static; a dirty or missing one falls through to the
    // search up the parents.
    if (!node_->dirty) return nullptr;
  }
  // Not placed yet: where it will go.
  for (Transform* t = &transform(); t; t = t->parent())
    if (Rigidbody* r = t->gameObject().getComponent<Rigidbody>(); r && r->isActiveAndEnabled()) return r;
  return nullptr;
}

bool Collider::raycast(const Vector3& origin, const Vector3& direction, RaycastHit& hit, float maxDistance) const {
  if (!node_) return false;
  auto& impl = physics_->impl();
  // Pending changes are built first, so the ray meets the current shape.
  impl.flush();
  Vector3 dir = direction.normalized();
  if (dir == Vector3{}) return false;
  return impl.raycastCollider(*node_, origin, dir, maxDistance, hit);
}

void Collider::shapeChanged() {
  if (node_) physics_->impl().colliderChanged(node_);
}

}  // namespace moto
