// Contacts: finding the touching pairs after a step and delivering the hooks.
#include "engine/physics/bullet/BulletParts.h"

namespace moto {
namespace physics_detail {

// Gathers this step's touching collider pairs into persistent records, then turns changes in those
// records into enter, stay and exit hooks. Bullet's manifolds are read first, and controllers'
// recorded touches add the pairs the manifolds lack. Delivery compares the step stamped on a
// record with the current `steps`, so collection must come first and the counter must not move
// between the two. The `touching` flag carries the previous outcome from one delivery to the next.
// Records are erased after the hooks have run, because the pending events point into the map.
void WorldImpl::collectContacts() {
  const uint64_t now = steps;
  // Finds or creates the pair's record. The first use in a step wipes the old contact data but
  // leaves `touching` alone, since delivery needs it to tell an enter from a stay. The pair counts
  // rise on insertion alone, to balance the decrement when the record is erased.
  auto recordFor = [&](ColliderNode* x, ColliderNode* y, bool trigger) -> ContactRecord& {
    auto [it, inserted] = pairs.try_emplace(keyOf(x, y));
    ContactRecord& r = it->second;
    if (inserted) {
      ++x->pairCount;
      ++y->pairCount;
    }
    if (r.seenStep != now) {
      r.seenStep = now;
      // Side A is the collider with the lower id, whatever order Bullet lists the bodies in: ids 7
      // and 3 give A = 3. The signs of the stored vectors rest on this.
      r.a = x->id < y->id ? x : y;
      r.b = x->id < y->id ? y : x;
      r.trigger = trigger || x->isTrigger || y->isTrigger;
      r.impulseOnA = {};
      r.relativeVelocityAB = {};
      r.pointsOnA.clear();
      r.dead = false;
    }
    return r;
  };
  btDispatcher* d = dynamics->getDispatcher();
  const int count = d->getNumManifolds();
  for (int i = 0; i < count; ++i) {
    btPersistentManifold* m = d->getManifoldByIndexInternal(i);
    const int points = m->getNumContacts();
    if (points == 0) continue;
    const btCollisionObject* o0 = m->getBody0();
    const btCollisionObject* o1 = m->getBody1();
    bool trigger = !o0->hasContactResponse() || !o1->hasContactResponse();
    for (int p = 0; p < points; ++p) {
      const btManifoldPoint& cp = m->getContactPoint(p);
      // A positive distance is a gap. Triggers need real contact or overlap, while solid pairs
      // already count within the contact offset.
      if (cp.getDistance() > (trigger ? 0.0f : kContactOffset)) continue;
      ColliderNode* c0 = colliderOf(o0, cp.m_index0);
      ColliderNode* c1 = colliderOf(o1, cp.m_index1);
      if (!c0 || !c1 || c0 == c1) continue;
      bool fresh = false;
      {
        // This lookup must precede recordFor, which stamps the record and would make the pair look
        // already seen.
        auto it = pairs.find(keyOf(c0, c1));
        fresh = it == pairs.end() || it->second.seenStep != now;
      }
      ContactRecord& r = recordFor(c0, c1, trigger);
      bool zeroIsA = r.a == c0;
      // The pair's first accepted point sets the relative velocity, and later points leave it. It
      // is B's velocity seen from A: with A moving at (2, 0, 0) and B at rest it is (-2, 0, 0).
      if (fresh) {
        Vector3 v0 = velocityAt(o0, cp.getPositionWorldOnA()), v1 = velocityAt(o1, cp.getPositionWorldOnB());
        r.relativeVelocityAB = zeroIsA ? v1 - v0 : v0 - v1;
      }
      // A trigger pair needs its record for the hooks but carries no points or impulse from the
      // manifold.
      if (r.trigger) continue;
      Vector3 n = mo(cp.m_normalWorldOnB);  // from body 1 towards body 0
      // Turned so that it points towards A, the direction in which the contact pushes A.
      Vector3 normalOnA = zeroIsA ? n : -n;
      r.impulseOnA += normalOnA * cp.getAppliedImpulse();
      ContactPoint pt;
      pt.point = (mo(cp.getPositionWorldOnA()) + mo(cp.getPositionWorldOnB())) * 0.5f;
      pt.normal = normalOnA;
      pt.separation = cp.getDistance();
      pt.thisCollider = r.a->collider;
      pt.otherCollider = r.b->collider;
      r.pointsOnA.push_back(pt);
    }
  }
  // Controllers' touches from their moves.
  for (auto& up : colliders) {
    ColliderNode& c = *up;
    if (!c.isController || !c.object) continue;
    for (const ColliderNode::Touch& t : c.touches) {
      ColliderNode* o = t.other;
      if (!o || o == &c) continue;
      // Two controllers that touched each other both list the touch; the step stamp keeps the
      // second from adding the pair again.
      auto it = pairs.find(keyOf(&c, o));
      if (it != pairs.end() && it->second.seenStep == now) continue;  // the manifold already had it
      // No solver impulse exists for a controller's move, so impulse and relative velocity stay at
      // the zero set by the reset.
      ContactRecord& r = recordFor(&c, o, false);
      ContactPoint pt;
      pt.point = t.point;
      pt.normal = r.a == &c ? t.normal : -t.normal;
      pt.thisCollider = r.a->collider;
      pt.otherCollider = r.b->collider;
      r.pointsOnA.push_back(pt);
    }
  }
}

namespace {

enum class EventKind { Enter, Stay, Exit };

// An event waiting for delivery. The record pointer requires that its map entry is not erased
// before the event is handled.
struct PendingEvent {
  EventKind kind;
  PairKey key;
  ContactRecord* record;
};

bool isPhysicsComponent(const Component* c) {
  return dynamic_cast<const Collider*>(c) || dynamic_cast<const Rigidbody*>(c) ||
         dynamic_cast<const ConfigurableJoint*>(c);
}

// The objects that hear about a collider's contacts: its own and its body's.
// Objects with nothing but physics components are left out (cheaply: the
// answer is kept until a component is added or removed).
int listeningObjects(ColliderNode& n, GameObject* out[2]) {
  GameObject* objs[2] = {&n.collider->gameObject(), n.attachedTo ? &n.attachedTo->gameObject() : nullptr};
  // With collider and body on one object, the second entry is dropped so its hooks are not called
  // twice.
  if (objs[1] == objs[0]) objs[1] = nullptr;
  int count = 0;
  for (int i = 0; i < 2; ++i) {
    GameObject* g = objs[i];
    if (!g || !g->activeInHierarchy() || g->destroyPending()) continue;
    ColliderNode::Listeners& cache = n.listeners[i];
    const auto& comps = g->components();
    // The object is compared as well as the change count, because the slot may now stand for a
    // different object.
    if (cache.object != g || cache.changes != g->componentChanges()) {
      cache.object = g;
      cache.changes = g->componentChanges();
      cache.any = false;
      for (auto& c : comps)
        if (!isPhysicsComponent(c.get())) cache.any = true;
    }
    // Results are packed: out[0] is the body's object when the collider's own has no listeners.
    if (cache.any) out[count++] = g;
  }
  return count;
}

// Calls `hook` on every component of `g`, stopping if the object is freed by a hook.
template <class F>
void eachComponent(GameObject* g, Log& log, F&& hook) {
  // The token is held here so it can still be read after a hook frees the object. It must be
  // checked before `g` is used again.
  std::shared_ptr<LifeToken> alive = g->lifeToken();
  for (size_t i = 0; alive->object && i < g->components().size(); ++i) {
    Component* c = g->components()[i].get();
    if (isPhysicsComponent(c)) continue;
    try {
      hook(c);
    } catch (const std::exception& ex) {
      log.error(c->describe() + ": contact hook failed: " + ex.what());
    }
  }
}

}  // namespace

// Builds the event list, runs the hooks for both sides of each pair, then updates or erases the
// records.
void WorldImpl::deliverEvents() {
  const uint64_t now = steps;
  std::vector<PendingEvent> events;
  for (auto& [k, r] : pairs) {
    if (r.dead) continue;
    // A pair seen in steps 10 and 11 but not in 12 gives Enter, Stay, Exit.
    if (r.seenStep == now) events.push_back({r.touching ? EventKind::Stay : EventKind::Enter, k, &r});
    else if (r.touching) events.push_back({EventKind::Exit, k, &r});
  }
  // Ordering by key makes the hook order independent of the map's own order.
  std::sort(events.begin(), events.end(), [](const PendingEvent& x, const PendingEvent& y) {
    if (x.key.a != y.key.a) return x.key.a < y.key.a;
    return x.key.b < y.key.b;
  });
  Log& log = world.log();
  delivering = true;
  for (PendingEvent& e : events) {
    ContactRecord& r = *e.record;
    for (int side = 0; side < 2 && !r.dead; ++side) {
      // Hooks may have taken either collider out of the simulation.
      ColliderNode* self = side == 0 ? r.a : r.b;
      ColliderNode* other = side == 0 ? r.b : r.a;
      GameObject* targets[2];
      int n = listeningObjects(*self, targets);
      if (n == 0) continue;
      Collider* otherCollider = other->collider;
      // Tested again before each hook, since an earlier one may have destroyed the other collider.
      Ref<Collider> otherAlive(otherCollider);
      if (r.trigger) {
        for (int t = 0; t < n && !r.dead && otherAlive; ++t)
          eachComponent(targets[t], log, [&](Component* c) {
            if (r.dead || !otherAlive) return;
            if (e.kind == EventKind::Enter) c->onTriggerEnter(*otherCollider);
            else if (e.kind == EventKind::Stay) c->onTriggerStay(*otherCollider);
            else c->onTriggerExit(*otherCollider);
          });
        continue;
      }
      bool selfIsA = side == 0;
      Collision col;
      col.collider = otherCollider;
      col.gameObject = &otherCollider->gameObject();
      col.rigidbody = other->attachedTo;
      col.thisCollider = self->collider;
      // Stored values are from A's view, so B gets them negated. On an exit they still date from
      // the last step of contact, as no reset happened in this one.
      col.relativeVelocity = selfIsA ? r.relativeVelocityAB : -r.relativeVelocityAB;
      col.impulse = selfIsA ? r.impulseOnA : -r.impulseOnA;
      col.contacts = r.pointsOnA;
      if (!selfIsA)
        for (ContactPoint& p : col.contacts) {
          p.normal = -p.normal;
          std::swap(p.thisCollider, p.otherCollider);
        }
      for (int t = 0; t < n && !r.dead && otherAlive; ++t)
        eachComponent(targets[t], log, [&](Component* c) {
          if (r.dead || !otherAlive) return;
          if (e.kind == EventKind::Enter) c->onCollisionEnter(col);
          else if (e.kind == EventKind::Stay) c->onCollisionStay(col);
          else c->onCollisionExit(col);
        });
    }
  }
  delivering = false;
  // Pairs still touching carry on; the others are done with.
  for (auto it = pairs.begin(); it != pairs.end();) {
    ContactRecord& r = it->second;
    if (r.dead || r.seenStep != now) {
      // A dead record may name a collider that is gone: its count went with it.
      if (!r.dead) {
        // Undoes the increment made when the record was inserted.
        --r.a->pairCount;
        --r.b->pairCount;
      }
      it = pairs.erase(it);
    } else {
      // Set after the hooks, so a new pair gets its Enter first and Stay from the next step.
      r.touching = true;
      ++it;
    }
  }
}


}  // namespace physics_detail
}  // namespace moto
