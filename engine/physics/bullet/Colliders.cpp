// Colliders: their shapes, how they join bodies or stand alone, and their pairs.
#include "engine/physics/bullet/BulletParts.h"

namespace moto {
namespace physics_detail {

// ---------------------------------------------------------------- colliders

ColliderNode* WorldImpl::addCollider(Collider& c) {
  // Only registers the collider. No shape or Bullet object exists until flush() sees the dirty
  // flag and runs buildCollider and attachCollider.
  auto node = std::make_unique<ColliderNode>();
  ColliderNode* n = node.get();
  n->collider = &c;
  n->id = nextId++;
  n->world = this;
  n->isController = dynamic_cast<CharacterController*>(&c) != nullptr;
  n->dirty = true;
  n->hasIgnores = hasIgnores(&c);
  if (n->isController) controllers.push_back(n);
  colliderById[n->id] = n;
  // Read before the push, so the slot equals the node's index in colliders. removeCollider hands
  // the node to swapRemove to take it out again.
  n->slot = colliders.size();
  colliders.push_back(std::move(node));
  collidersDirty = true;
  return n;
}

void WorldImpl::removeCollider(ColliderNode* n) {
  if (!n) return;
  // Detaching comes first: Bullet's world and the body's shape must let go of n->shape before it
  // is deleted below. The node itself goes last, since colliders owns it and every step here still
  // reads it.
  detachCollider(*n);
  purgePairs(n);
  // Controllers keep raw node pointers in their touches, which would dangle once this node is
  // gone.
  for (ColliderNode* other : controllers)
    std::erase_if(other->touches, [n](const ColliderNode::Touch& t) { return t.other == n; });
  if (n->isController) std::erase(controllers, n);
  delete n->shape;
  delete n->meshArrays;
  n->collider->node_ = nullptr;
  colliderById.erase(n->id);
  swapRemove(colliders, n);
}

void WorldImpl::colliderChanged(ColliderNode* n) {
  n->dirty = true;
  collidersDirty = true;
}

void WorldImpl::purgePairs(ColliderNode* n) {
  if (n->pairCount == 0) return;
  // While hooks run, records are only marked: the delivery holds pointers to them.
  if (delivering) {
    // The pair counts stay as they are here, because a dead record remains in the map until it is
    // erased.
    for (auto& [k, r] : pairs)
      if (k.a == n->id || k.b == n->id) r.dead = true;
    return;
  }
  for (auto it = pairs.begin(); it != pairs.end();) {
    if (it->first.a == n->id || it->first.b == n->id) {
      // Each record counts once on both of its nodes, so both counts drop, and they drop before
      // the erase that destroys the record. A node with three pairs ends at 0 and each partner
      // loses one.
      --it->second.a->pairCount;
      --it->second.b->pairCount;
      it = pairs.erase(it);
    } else {
      ++it;
    }
  }
}

void WorldImpl::setIgnored(const Collider* a, const Collider* b, bool ignore) {
  const PairKey key = keyOf(a, b);
  const uint64_t x = reinterpret_cast<uint64_t>(a), y = reinterpret_cast<uint64_t>(b);
  if (ignore) {
    // An ignored pair lives in two places: the ignored set answers "this pair?", and ignoredWith
    // lists each collider's partners. Stopping on a repeat keeps a partner from being listed
    // twice.
    if (!ignored.insert(key).second) return;
    ignoredWith[x].push_back(y);
    ignoredWith[y].push_back(x);
    return;
  }
  if (!ignored.erase(key)) return;
  for (auto [from, to] : {std::pair{x, y}, std::pair{y, x}}) {
    auto it = ignoredWith.find(from);
    if (it == ignoredWith.end()) continue;
    std::erase(it->second, to);
    // Empty lists are dropped, so a collider has an entry in ignoredWith only while it ignores
    // something.
    if (it->second.empty()) ignoredWith.erase(it);
  }
}

void WorldImpl::forgetIgnores(const Collider* c) {
  auto it = ignoredWith.find(reinterpret_cast<uint64_t>(c));
  if (it == ignoredWith.end()) return;
  // A copy, because setIgnored erases from this very list, and removes it altogether with the last
  // partner.
  const std::vector<uint64_t> partners = it->second;
  for (uint64_t other : partners) setIgnored(c, reinterpret_cast<const Collider*>(other), false);
}

void WorldImpl::buildCollider(ColliderNode& n) {
  // Nothing in Bullet may still use the old shape here; flush() detaches the collider first. The
  // shape goes before the arrays it reads, and the arrays before the vertices and indices they
  // point into.
  delete n.shape;
  n.shape = nullptr;
  delete n.meshArrays;
  n.meshArrays = nullptr;
  n.meshVertices.clear();
  n.meshIndices.clear();
  Collider& c = *n.collider;
  Collider::Shape s = c.shape();
  Vector3 scale = absVec(c.transform().lossyScale());
  if (n.isController) scale = {1, 1, 1};  // controllers keep their own size
  n.builtScale = scale;
  n.staticOnly = false;
  // A sphere cannot be stretched, so it takes the largest axis: radius 0.5 under scale (1, 2, 3)
  // becomes 1.5.
  float maxScale = std::max(scale.x, std::max(scale.y, scale.z));
  btCollisionShape* shape = nullptr;
  switch (s.kind) {
    case Collider::ShapeKind::Box: {
      Vector3 half = Vector3::scale(absVec(s.size), scale) * 0.5f;
      half = {std::max(half.x, 1e-4f), std::max(half.y, 1e-4f), std::max(half.z, 1e-4f)};
      auto* box = new btBoxShape(bt(half));
      float minHalf = std::min(half.x, std::min(half.y, half.z));
      // Thin boxes get a margin below Bullet's usual 0.04, so that it never exceeds half the
      // smallest half extent: a half extent of 0.05 gives 0.025, one of 0.5 keeps 0.04.
      box->setMargin(std::min(0.04f, minHalf * 0.5f));
      shape = box;
      n.volume = 8 * half.x * half.y * half.z;
      // Inertia for a mass of 1, about the shape's own centre. From half extents the divisor is 3,
      // not the 12 used with full sizes.
      n.unitInertia = {(half.y * half.y + half.z * half.z) / 3, (half.x * half.x + half.z * half.z) / 3,
                       (half.x * half.x + half.y * half.y) / 3};
      n.minExtent = minHalf;
      break;
    }
    case Collider::ShapeKind::Sphere: {
      float r = std::max(std::fabs(s.radius) * maxScale, 1e-4f);
      shape = new btSphereShape(r);
      n.volume = 4.0f / 3.0f * kPi * r * r * r;
      n.unitInertia = {0.4f * r * r, 0.4f * r * r, 0.4f * r * r};
      n.minExtent = r;
      break;
    }
    case Collider::ShapeKind::Capsule: {
      int dir = clamp(s.direction, 0, 2);
      float others = 0;
      // The radius follows the larger scale across the axis, the height the scale along it. The
      // height includes both round ends while Bullet wants only the cylinder between them: radius
      // 0.5 and height 2 give 1. A height below two radii is raised to that, leaving a sphere.
      for (int i = 0; i < 3; ++i)
        if (i != dir) others = std::max(others, scale[i]);
      float r = std::max(std::fabs(s.radius) * others, 1e-4f);
      float h = std::max(std::fabs(s.height) * scale[dir], 2 * r);
      float cyl = h - 2 * r;
      if (dir == 0) shape = new btCapsuleShapeX(r, cyl);
      else if (dir == 2) shape = new btCapsuleShapeZ(r, cyl);
      else shape = new btCapsuleShape(r, cyl);
      n.volume = kPi * r * r * cyl + 4.0f / 3.0f * kPi * r * r * r;
      btVector3 I;
      shape->calculateLocalInertia(1.0f, I);
      n.unitInertia = mo(I);
      n.minExtent = r;
      break;
    }
    case Collider::ShapeKind::Plane: {
      shape = new btStaticPlaneShape(btVector3(0, 1, 0), 0);
      n.staticOnly = true;
      n.volume = 0;
      break;
    }
    case Collider::ShapeKind::Mesh:
    case Collider::ShapeKind::ConvexMesh: {
      if (!s.mesh || s.mesh->vertices.empty() || (s.kind == Collider::ShapeKind::Mesh && s.mesh->triangleCount() == 0)) {
        world.log().error(c.describe() + ": the mesh has no triangles; the collider is left out");
        // Leaves the switch with shape still null, and attachCollider then adds nothing to the
        // world. The failed validation below ends the same way.
        break;
      }
      try {
        s.mesh->validate();
      } catch (const std::exception& e) {
        world.log().error(c.describe() + ": " + e.what() + "; the collider is left out");
        break;
      }
      for (const Vector3& v : s.mesh->vertices) {
        // The signed scale is baked into the vertices, so a mirrored object gets a mirrored mesh,
        // unlike the absolute scale used for the other shapes.
        Vector3 p = Vector3::scale(v, c.transform().lossyScale());
        n.meshVertices.insert(n.meshVertices.end(), {p.x, p.y, p.z});
      }
      btVector3 lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
      for (size_t i = 0; i + 2 < n.meshVertices.size(); i += 3) {
        btVector3 p(n.meshVertices[i], n.meshVertices[i + 1], n.meshVertices[i + 2]);
        lo.setMin(p);
        hi.setMax(p);
      }
      btVector3 ext = hi - lo;
      if (s.kind == Collider::ShapeKind::ConvexMesh) {
        auto* hull = new btConvexHullShape(n.meshVertices.data(), static_cast<int>(s.mesh->vertices.size()),
                                           3 * sizeof(float));
        hull->optimizeConvexHull();
        shape = hull;
        // The volume is that of the bounding box, an upper bound for the hull, kept above zero for
        // flat meshes.
        n.volume = std::max(ext.x() * ext.y() * ext.z(), 1e-6f);
        btVector3 I;
        shape->calculateLocalInertia(1.0f, I);
        n.unitInertia = mo(I);
        n.minExtent = std::max(0.5f * std::min(ext.x(), std::min(ext.y(), ext.z())), 1e-3f);
      } else {
        for (uint32_t i : s.mesh->indices) n.meshIndices.push_back(static_cast<int>(i));
        // Bullet keeps pointers into meshIndices and meshVertices instead of copying them, so
        // neither vector may change while this shape lives.
        n.meshArrays = new btTriangleIndexVertexArray(
            static_cast<int>(n.meshIndices.size() / 3), n.meshIndices.data(), 3 * sizeof(int),
            static_cast<int>(n.meshVertices.size() / 3), n.meshVertices.data(), 3 * sizeof(float));
        shape = new btBvhTriangleMeshShape(n.meshArrays, true);
        n.staticOnly = true;
        n.volume = 0;
      }
      break;
    }
  }
  n.shape = shape;
  if (shape) shape->setUserPointer(&n);
  n.isTrigger = c.isTrigger();
}

void WorldImpl::detachCollider(ColliderNode& n) {
  if (n.object) {
    dynamics->removeCollisionObject(n.object);
    delete n.object;
    n.object = nullptr;
  }
  if (BodyNode* b = n.body) {
    // A collider sits in one of the two lists at most; erasing from both saves asking which, as
    // isTrigger may have changed since it was attached.
    std::erase(b->solids, &n);
    std::erase(b->triggers, &n);
    n.body = nullptr;
    n.attachedTo = nullptr;
    n.childIndex = -1;
    // The body's shape must stop using this collider's shape now.
    b->shapeDirty = true;
    rebuildBodyShape(*b);
  }
}

void WorldImpl::placeOwnObject(ColliderNode& n) {
  Transform& t = n.collider->transform();
  Vector3 pos;
  Quaternion rot;
  if (n.isController) {
    auto& cc = static_cast<CharacterController&>(*n.collider);
    pos = t.position() + cc.center();
    rot = Quaternion::identity();
  } else if (n.body) {
    // A trigger riding on a body: its place relative to the body's pose.
    const btTransform& bw = n.body->body->getWorldTransform();
    Quaternion br = mo(bw.getRotation());
    // Bullet places a body at its centre of mass, so the turned offset is taken off to find the
    // object's own origin. With no turn, a Bullet origin of (5, 0, 0) and com (0, 1, 0), that is
    // (5, -1, 0), and a localPos of (1, 0, 0) lands at (6, -1, 0).
    Vector3 bp = mo(bw.getOrigin()) - br * n.body->com;
    pos = bp + br * n.localPos;
    rot = br * n.localRot;
  } else {
    Collider::Shape s = n.collider->shape();
    // Planes and triangle meshes take no centre offset. Mesh vertices already carry the scale, so
    // position and rotation are enough.
    pos = n.staticOnly ? t.position() : t.transformPoint(s.center);
    rot = t.rotation();
  }
  n.object->setWorldTransform(bt(pos, rot));
  n.object->setInterpolationWorldTransform(n.object->getWorldTransform());
  dynamics->updateSingleAabb(n.object);
  n.seenChange = t.changeCount();
}

void WorldImpl::attachCollider(ColliderNode& n) {
  Collider& c = *n.collider;
  // The nearest enabled body on this object or above.
  Rigidbody* rb = nullptr;
  // Controllers skip the search and so always stand alone. A Rigidbody without a node is passed
  // over, and the search goes on upwards.
  if (!n.isController)
    for (Transform* t = &c.transform(); t; t = t->parent())
      if (Rigidbody* r = t->gameObject().getComponent<Rigidbody>(); r && r->node_) {
        rb = r;
        break;
      }
  if (rb && n.staticOnly) {
    world.log().error(c.describe() + ": planes and triangle meshes can only be static; this one is on a body and is left out");
    return;
  }
  if (!n.shape) return;
  // A solid gets no Bullet object of its own: it becomes part of the body's shape, which is only
  // marked here and rebuilt later. A trigger on a body goes on below to get its own object, which
  // follows the body.
  if (rb && !n.isTrigger) {
    BodyNode* b = rb->node_;
    n.body = b;
    n.attachedTo = rb;
    b->solids.push_back(&n);
    b->shapeDirty = true;
    return;
  }
  n.object = new btCollisionObject();
  n.object->setCollisionShape(n.shape);
  n.object->setUserIndex(kOwnObject);
  n.object->setUserPointer(&n);
  int flags = 0;
  if (n.isTrigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
  if (rb || n.isController) {
    flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
    n.object->setActivationState(DISABLE_DEACTIVATION);
  } else {
    flags |= btCollisionObject::CF_STATIC_OBJECT;
    // Asleep, as Bullet keeps its static bodies: the world then leaves its
    // box alone on every sub-step (a city has thousands) and the broadphase
    // keeps it in its tree of fixed things. A static collider that is moved
    // gets its new box from placeOwnObject.
    n.object->setActivationState(ISLAND_SLEEPING);
  }
  n.object->setCollisionFlags(flags);
  if (rb) {
    BodyNode* b = rb->node_;
    n.body = b;
    n.attachedTo = rb;
    b->triggers.push_back(&n);
    Transform& bt_ = rb->transform();
    Quaternion invRot = Quaternion::inverse(bt_.rotation());
    // Measured from the object's origin, in its rotation but in world lengths, so the body's scale
    // is already included. placeOwnObject undoes exactly this.
    n.localPos = invRot * (c.transform().transformPoint(c.shape().center) - bt_.position());
    n.localRot = (invRot * c.transform().rotation()).normalized();
  }
  dynamics->addCollisionObject(n.object, btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
  // Placed after joining the world, since updating its box needs the broadphase proxy that joining
  // creates.
  placeOwnObject(n);
}

void WorldImpl::flush() {
  if (!collidersDirty) return;
  // Cleared before the work, so a change flagged while the loop runs is kept for the next flush.
  collidersDirty = false;
  for (auto& up : colliders) {
    ColliderNode& n = *up;
    if (!n.dirty) continue;
    n.dirty = false;
    // Already attached from an earlier build: its pairs and its hold on the old shape must go
    // before buildCollider deletes that shape.
    if (n.object || n.body) {
      purgePairs(&n);
      detachCollider(n);
    }
    buildCollider(n);
    attachCollider(n);
  }
  // Bodies wait until the colliders are done, so one that gains several solids is rebuilt once for
  // all of them.
  for (auto& b : bodies)
    if (b->shapeDirty) rebuildBodyShape(*b);
  // Joint frames are measured from the bodies' centres of mass, so joints are looked at again
  // after shapes change.
  jointsDirty = true;
}

bool WorldImpl::collidersInteract(const ColliderNode* a, const ColliderNode* b) const {
  if (a->body && a->body == b->body) return false;
  int la = layerOf(*a), lb = layerOf(*b);
  // Only a's row is read, so the matrix must hold the same answer both ways. Layers 2 and 5 test
  // bit 5 of row 2.
  if (!(layerMatrix[la] & (1u << lb))) return false;
  // The two flags spare the set lookup for pairs where either side ignores nothing.
  if (a->hasIgnores && b->hasIgnores && ignored.count(keyOf(a->collider, b->collider))) return false;
  return true;
}

void WorldImpl::refreshPairs(ColliderNode* n) {
  btCollisionObject* o = n->object ? n->object : (n->body ? n->body->body : nullptr);
  // Bullet drops the proxy and makes a new one, so the pair filter is asked afresh about every
  // overlap.
  if (o && o->getBroadphaseHandle()) dynamics->refreshBroadphaseProxy(o);
}

bool WorldImpl::raycastCollider(const ColliderNode& n, const Vector3& origin, const Vector3& dir, float maxDistance,
                                RaycastHit& hit) const {
  if (!n.shape) return false;
  btTransform shapeWorld;
  if (n.object) {
    shapeWorld = n.object->getWorldTransform();
  } else if (n.body) {
    const btTransform& bw = n.body->body->getWorldTransform();
    // A solid has no object, so its pose is built from the body's. Bullet's frame starts at the
    // centre of mass, hence the subtraction.
    shapeWorld = bw * bt(n.localPos - n.body->com, n.localRot);
  } else {
    return false;
  }
  // An endless distance is cut to kFarAway, as Bullet needs a finite end point.
  float len = std::min(maxDistance, kFarAway);
  btVector3 from = bt(origin), to = bt(origin + dir * len);
  btCollisionWorld::ClosestRayResultCallback cb(from, to);
  // A throwaway object outside the world: the ray meets this one shape alone, with no broadphase
  // or layers involved.
  btCollisionObject probe;
  probe.setCollisionShape(n.shape);
  probe.setWorldTransform(shapeWorld);
  btCollisionWorld::rayTestSingle(btTransform(btQuaternion::getIdentity(), from),
                                  btTransform(btQuaternion::getIdentity(), to), &probe, n.shape, shapeWorld, cb);
  if (!cb.hasHit()) return false;
  hit.point = mo(cb.m_hitPointWorld);
  hit.normal = mo(cb.m_hitNormalWorld).normalized();
  // The fraction runs along the cut length, so 0.25 of 40 is 10. This is a true distance only if
  // dir has length 1.
  hit.distance = cb.m_closestHitFraction * len;
  hit.collider = n.collider;
  hit.rigidbody = n.attachedTo;
  return true;
}


}  // namespace physics_detail
}  // namespace moto
