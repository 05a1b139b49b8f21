#pragma once
// Inside the Bullet wrapper: which pairs of collision objects the broadphase
// lets through to the narrow phase.
#include "engine/physics/bullet/BulletCommon.h"

namespace moto {
namespace physics_detail {

struct PairFilter : btOverlapFilterCallback {
  WorldImpl* impl = nullptr;
  bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
    auto* o0 = static_cast<const btCollisionObject*>(p0->m_clientObject);
    auto* o1 = static_cast<const btCollisionObject*>(p1->m_clientObject);
    return interact(o0, o1);
  }
  struct Side {
    BodyNode* body = nullptr;       // the body it is, or follows (triggers)
    ColliderNode* single = nullptr; // the one collider, when it is one
    bool dynamic = false, onBody = false, trigger = false, controller = false, empty = false;
  };
  static Side sideOf(const btCollisionObject* o) {
    Side s;
    if (BodyNode* b = bodyOf(o)) {
      s.empty = o->getCollisionShape()->getShapeType() == EMPTY_SHAPE_PROXYTYPE;
      s.body = b;
      s.onBody = true;
      s.dynamic = !o->isStaticOrKinematicObject();
      if (!o->getCollisionShape()->isCompound()) s.single = colliderOf(o, -1);
    } else if (ColliderNode* c = ownOf(o)) {
      s.single = c;
      s.body = c->body;
      s.onBody = c->body != nullptr;
      s.trigger = c->isTrigger;
      s.controller = c->isController;
    }
    return s;
  }
  bool interact(const btCollisionObject* o0, const btCollisionObject* o1) const {
    Side a = sideOf(o0), b = sideOf(o1);
    if (a.empty || b.empty) return false;  // a body without colliders touches nothing
    if (a.body && a.body == b.body) return false;
    if ((a.body && !a.body->rb->detectCollisions()) || (b.body && !b.body->rb->detectCollisions())) return false;
    if (a.trigger || b.trigger) {
      // A trigger needs something that moves on one side.
      if (!(a.onBody || a.controller || b.onBody || b.controller)) return false;
    } else if (!a.dynamic && !b.dynamic) {
      return false;  // static, kinematic and controllers do not push each other
    }
    if (a.single && b.single) return impl->collidersInteract(a.single, b.single);
    // A compound (a body whose box sits off its centre of mass, say) meets the
    // other side if any pair of their colliders may touch. Dropping the pair
    // here spares a bike the narrow phase against its own wheels every step.
    return anyChildPair(o0, a, o1, b);
  }
  static bool anyChildPair(const btCollisionObject* o0, const Side& a, const btCollisionObject* o1, const Side& b) {
    // Calls fn on each collider of a side until it says yes; an unknown
    // collider counts as one that may touch.
    auto any = [](const btCollisionObject* o, const Side& s, auto&& fn) {
      const btCollisionShape* shape = o->getCollisionShape();
      if (s.single || !shape->isCompound()) return fn(s.single);
      auto* cs = static_cast<const btCompoundShape*>(shape);
      for (int i = 0; i < cs->getNumChildShapes(); ++i)
        if (fn(static_cast<const ColliderNode*>(cs->getChildShape(i)->getUserPointer()))) return true;
      return false;
    };
    return any(o0, a, [&](const ColliderNode* ca) {
      return any(o1, b, [&](const ColliderNode* cb) { return !ca || !cb || ca->world->collidersInteract(ca, cb); });
    });
  }
};


}  // namespace physics_detail
}  // namespace moto
