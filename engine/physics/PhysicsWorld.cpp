// The physics world on Bullet: the records behind the components, the step with
// its transform sync, per-contact materials, contact events and queries.
#include "engine/physics/PhysicsWorld.h"

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionDispatch/btCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCompoundCompoundCollisionAlgorithm.h>
#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>

#include <algorithm>
#include <cassert>
#include <cmath>

#include "engine/physics/CharacterController.h"
#include "engine/physics/Collision.h"
#include "engine/physics/ConfigurableJoint.h"
#include "engine/physics/PhysicsInternal.h"
#include "engine/physics/PhysicsMaterial.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/TriangleMesh.h"
#include "engine/scene/ContentLibrary.h"
#include "engine/scene/World.h"

namespace moto {
namespace physics_detail {

namespace {

// Collision objects say what they stand for in their user index.
constexpr int kBodyObject = 1;  // user pointer: BodyNode
constexpr int kOwnObject = 2;   // user pointer: ColliderNode

// Rays and sweeps need an end: "without limit" reaches this far.
constexpr float kFarAway = 1.0e5f;
// Contact points closer than this count as touching.
constexpr float kContactOffset = 0.02f;
// Error reduction of hard joint limits (Bullet's default 0.2 lets joints stretch
// visibly under a bike's loads).
constexpr float kJointStopErp = 0.6f;

inline btVector3 bt(const Vector3& v) { return btVector3(v.x, v.y, v.z); }
inline Vector3 mo(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
inline btQuaternion bt(const Quaternion& q) { return btQuaternion(q.x, q.y, q.z, q.w); }
inline Quaternion mo(const btQuaternion& q) { return {q.x(), q.y(), q.z(), q.w()}; }
inline btTransform bt(const Vector3& p, const Quaternion& q) { return btTransform(bt(q), bt(p)); }

// The smaller id goes first, so a pair has one key whichever way round it is asked for. Ids come
// from nextId, which makes the event order in deliverEvents independent of memory addresses.
PairKey keyOf(const ColliderNode* a, const ColliderNode* b) {
  return a->id < b->id ? PairKey{a->id, b->id} : PairKey{b->id, a->id};
}
// Ignored pairs are keyed by the component's address and not by node id, because a node exists
// only while the collider is simulated. addCollider looks through these keys again when a
// component gets a new node.
PairKey keyOf(const Collider* a, const Collider* b) {
  auto x = reinterpret_cast<uint64_t>(a), y = reinterpret_cast<uint64_t>(b);
  return x < y ? PairKey{x, y} : PairKey{y, x};
}

// Returns null for our own collider objects, for Bullet's fixed body and for query probes, since
// none of them carries kBodyObject. Callers use that null to tell bodies from the rest, so the
// index and the pointer must be set together.
BodyNode* bodyOf(const btCollisionObject* o) {
  return o && o->getUserIndex() == kBodyObject ? static_cast<BodyNode*>(o->getUserPointer()) : nullptr;
}
ColliderNode* ownOf(const btCollisionObject* o) {
  return o && o->getUserIndex() == kOwnObject ? static_cast<ColliderNode*>(o->getUserPointer()) : nullptr;
}

// The collider a contact or hit on `o` belongs to; `index` is the child of a
// compound shape.
ColliderNode* colliderOf(const btCollisionObject* o, int index) {
  // Every built shape carries its ColliderNode as user pointer, also when it is a child of a
  // compound. An index outside the children, such as the -1 used for plain shapes, falls back to
  // child 0. The result is null for the empty shape of a body without colliders.
  const btCollisionShape* s = o->getCollisionShape();
  if (!s) return nullptr;
  if (s->isCompound()) {
    auto* cs = static_cast<const btCompoundShape*>(s);
    int n = cs->getNumChildShapes();
    if (n == 0) return nullptr;
    s = cs->getChildShape(index >= 0 && index < n ? index : 0);
  }
  return static_cast<ColliderNode*>(s->getUserPointer());
}

// Includes the part that spin adds at p, measured from the centre of mass. Objects that are not
// rigid bodies, such as static colliders and controllers, count as standing still.
Vector3 velocityAt(const btCollisionObject* o, const btVector3& p) {
  if (const btRigidBody* b = btRigidBody::upcast(o))
    return mo(b->getVelocityInLocalPoint(p - b->getCenterOfMassPosition()));
  return {};
}

// Bullet calls this for each pair of children once two compounds, or a compound and another shape,
// already overlap. PairFilter lets a compound through when one child may touch, so this is where
// the other children are still held apart.
bool childShapesInteract(const btCollisionShape* s0, const btCollisionShape* s1) {
  auto* a = static_cast<const ColliderNode*>(s0->getUserPointer());
  auto* b = static_cast<const ColliderNode*>(s1->getUserPointer());
  if (!a || !b) return true;
  return a->world->collidersInteract(a, b);
}

Quaternion basisFromAxes(const Vector3& x, const Vector3& y, const Vector3& z) {
  // Bullet takes the matrix row by row, so listing x.x, y.x, z.x first puts the three axes in the
  // columns. The resulting rotation turns local X, Y and Z onto them. The axes must be
  // perpendicular and of unit length.
  btMatrix3x3 m(x.x, y.x, z.x, x.y, y.y, z.y, x.z, y.z, z.z);
  btQuaternion q;
  m.getRotation(q);
  return mo(q).normalized();
}

// Bullet's Euler angles of a joint (order XYZ), as its 6-dof constraint reads
// them from a relative rotation. A positive turn about one axis reads negative.
Vector3 eulerXYZ(const Quaternion& q) {
  btMatrix3x3 m(bt(q));
  // For a turn of +30 degrees about Y, m[2][0] is -0.5 and asin gives -30 degrees, which shows the
  // reversed sign. At plus or minus 90 degrees X and Z turn about the same line, so the last two
  // returns put the whole turn into X and leave Z at 0.
  float sy = m[2][0];
  if (sy < 1) {
    if (sy > -1) return {std::atan2(-m[2][1], m[2][2]), std::asin(sy), std::atan2(-m[1][0], m[0][0])};
    return {-std::atan2(m[0][1], m[1][1]), -kPi / 2, 0};
  }
  return {std::atan2(m[0][1], m[1][1]), kPi / 2, 0};
}

Vector3 absVec(const Vector3& v) { return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}; }

// Rigid world's special steps: per-contact materials before solving, the
// angular speed cap before poses are integrated.
class MotoDynamicsWorld : public btDiscreteDynamicsWorld {
 public:
  MotoDynamicsWorld(WorldImpl& impl, btDispatcher* d, btBroadphaseInterface* b, btConstraintSolver* s,
                    btCollisionConfiguration* c)
      : btDiscreteDynamicsWorld(d, b, s, c), impl_(impl) {}

 protected:
  // Bullet calls this after the narrow phase has refreshed the contact points and before the
  // solver reads them. The friction and restitution must be written in between, or the solve would
  // use the values Bullet combined from the objects themselves.
  void solveConstraints(btContactSolverInfo& info) override {
    applyMaterials();
    btDiscreteDynamicsWorld::solveConstraints(info);
  }
  // Kinematic bodies given a move this step keep the velocity we set; the
  // others get theirs from their poses, as Bullet does.
  void saveKinematicState(btScalar dt) override {
    // Bullet would work out a kinematic body's velocity from its last and current pose. For a body
    // with a pending move syncIn has made these two equal and set the velocity itself, so the call
    // would reset it to zero and the body would no longer push what it meets.
    for (int i = 0; i < m_collisionObjects.size(); ++i) {
      btRigidBody* b = btRigidBody::upcast(m_collisionObjects[i]);
      if (!b || !b->isKinematicObject() || b->getActivationState() == ISLAND_SLEEPING) continue;
      BodyNode* n = bodyOf(b);
      if (n && (n->hasMovePos || n->hasMoveRot)) continue;
      b->saveKinematicState(dt);
    }
  }
  void integrateTransforms(btScalar dt) override {
    for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i) {
      btRigidBody* b = m_nonStaticRigidBodies[i];
      BodyNode* n = bodyOf(b);
      if (!n || b->isStaticOrKinematicObject()) continue;
      float cap = n->rb->maxAngularVelocity();
      // An infinite cap means no limit. Otherwise the spin vector is shortened and its axis kept:
      // with a cap of 7, a spin of 14 rad/s is multiplied by 0.5. This has to come before the
      // poses are integrated, so that the turn uses the capped spin.
      if (!(cap < kInfinity)) continue;
      const btVector3& w = b->getAngularVelocity();
      float len2 = w.length2();
      if (len2 > cap * cap) b->setAngularVelocity(w * (cap / std::sqrt(len2)));
    }
    // Bullet limits how far a body may turn in one step (about 45 degrees) by
    // scaling its whole angular velocity for the integration. A wheel at speed
    // turns further than that, and the shrunken turn also holds back the
    // axle's sway with the frame, which the joint then fights: the bike
    // weaves and throws itself over. Turn every body by exactly its angular
    // velocity instead.
    turnedFrom_.resize(static_cast<size_t>(m_nonStaticRigidBodies.size()));
    // The rotations must be saved before Bullet integrates, since the exact turn below starts from
    // them. The index is shared with the loop after the call, which relies on the list of bodies
    // staying the same in between.
    for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i)
      turnedFrom_[static_cast<size_t>(i)] = m_nonStaticRigidBodies[i]->getWorldTransform().getRotation();
    btDiscreteDynamicsWorld::integrateTransforms(dt);
    for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i) {
      btRigidBody* b = m_nonStaticRigidBodies[i];
      if (b->isStaticOrKinematicObject() || !b->isActive()) continue;
      const btVector3 w = b->getAngularVelocity();
      const btScalar angle = w.length() * dt;
      // The limit is a quarter of pi, 45 degrees per step. At 100 rad/s and a step of 0.01 s the
      // body turns 1 rad, about 57 degrees, so its rotation is worked out again here. Passing this
      // test also means w is not zero, which the division below needs.
      if (angle < btScalar(0.5) * SIMD_HALF_PI) continue;  // Bullet's own turn was exact
      btQuaternion q = btQuaternion(w / w.length(), angle) * turnedFrom_[static_cast<size_t>(i)];
      q.normalize();
      // Only the rotation is replaced; the position Bullet integrated is kept. The interpolation
      // pose gets the same value so that the two poses do not disagree about the turn.
      btTransform t = b->getWorldTransform();
      t.setRotation(q);
      b->setWorldTransform(t);
      b->setInterpolationWorldTransform(t);
    }
  }


 public:
  // Bullet carries time left over from one stepSimulation call into the next. WorldImpl::step
  // clears it before sub-stepping, so each step starts with an empty clock and gets its full
  // number of parts.
  void resetLocalTime() { m_localTime = 0; }

 private:
  // Walks all contact points and overwrites their combined friction and restitution from the
  // materials of the two colliders. It runs for each solve, so edits to a material, and a change
  // between rolling and sliding, count from the next sub-step.
  void applyMaterials() {
    btDispatcher* d = getDispatcher();
    const int count = d->getNumManifolds();
    const float slip = impl_.staticSlipSpeed;
    for (int i = 0; i < count; ++i) {
      btPersistentManifold* m = d->getManifoldByIndexInternal(i);
      const int points = m->getNumContacts();
      if (points == 0) continue;
      const btCollisionObject* o0 = m->getBody0();
      const btCollisionObject* o1 = m->getBody1();
      // Triggers produce manifolds too, for the events, but the solver does not push on them, so
      // their materials do not matter.
      if (!o0->hasContactResponse() || !o1->hasContactResponse()) continue;
      for (int p = 0; p < points; ++p) {
        btManifoldPoint& cp = m->getContactPoint(p);
        // The material is looked up per point and not per object, because the colliders of one
        // compound body may have different materials.
        ColliderNode* c0 = colliderOf(o0, cp.m_index0);
        ColliderNode* c1 = colliderOf(o1, cp.m_index1);
        const PhysicsMaterial& m0 =
            c0 && c0->collider->sharedMaterial() ? *c0->collider->sharedMaterial() : PhysicsMaterial::defaults();
        const PhysicsMaterial& m1 =
            c1 && c1->collider->sharedMaterial() ? *c1->collider->sharedMaterial() : PhysicsMaterial::defaults();
        Vector3 rel = velocityAt(o0, cp.getPositionWorldOnA()) - velocityAt(o1, cp.getPositionWorldOnB());
        Vector3 n = mo(cp.m_normalWorldOnB);
        // What is left after removing the part of the velocity along the normal is the sliding.
        // With rel (3, -1, 0) and normal (0, 1, 0) it is (3, 0, 0), a slide of 3 m/s. Squares are
        // compared below to save the root.
        Vector3 tangential = rel - n * Vector3::dot(rel, n);
        bool sliding = tangential.sqrMagnitude() > slip * slip;
        cp.m_combinedFriction =
            sliding ? PhysicsMaterial::combine(m0.dynamicFriction, m1.dynamicFriction, m0.frictionCombine, m1.frictionCombine)
                    : PhysicsMaterial::combine(m0.staticFriction, m1.staticFriction, m0.frictionCombine, m1.frictionCombine);
        cp.m_combinedRestitution =
            PhysicsMaterial::combine(m0.bounciness, m1.bounciness, m0.bounceCombine, m1.bounceCombine);
      }
    }
  }

  WorldImpl& impl_;
  std::vector<btQuaternion> turnedFrom_;
};

// The collision filter of the broadphase: layers, ignored pairs, and which
// kinds of objects meet at all.
struct PairFilter : btOverlapFilterCallback {
  WorldImpl* impl = nullptr;
  bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
    auto* o0 = static_cast<const btCollisionObject*>(p0->m_clientObject);
    auto* o1 = static_cast<const btCollisionObject*>(p1->m_clientObject);
    return interact(o0, o1);
  }
  // What the filter needs to know about one object, gathered by sideOf. `single` stays null for a
  // compound, which tells interact to go through the children.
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
      // For a plain shape the index is ignored, so -1 simply asks for the shape's own collider. A
      // compound has no single answer and is left for anyChildPair.
      if (!o->getCollisionShape()->isCompound()) s.single = colliderOf(o, -1);
    } else if (ColliderNode* c = ownOf(o)) {
      s.single = c;
      // A trigger riding on a body names that body here, although Bullet sees a separate object.
      // That is how interact keeps it from reporting the solid colliders of its own body.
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
    // The checks go from cheap to costly, and this one comes before the trigger rules: two
    // triggers of one body, or a trigger and its own body, do not meet.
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
  // Yes as soon as one collider of the first side may touch one of the second. Answering yes too
  // often costs some narrow-phase work, since childShapesInteract checks the pairs again, but a
  // wrong no would lose contacts altogether.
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

}  // namespace

// Members are destroyed from the bottom up, so the world goes first and the parts it holds
// pointers to go after it. The dispatcher is built from config and has to stay below it.
struct WorldImpl::BulletParts {
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  PairFilter filter;
  btEmptyShape emptyShape;
  std::unique_ptr<MotoDynamicsWorld> world;
};

int layerOf(const ColliderNode& n) { return n.collider->gameObject().layer() & 31; }

// For components that are in a world; it goes through the world's PhysicsWorld service.
WorldImpl& implOf(Component& c) { return c.world().get<PhysicsWorld>().impl(); }

// ---------------------------------------------------------------- world

WorldImpl::WorldImpl(World& w, PhysicsWorld& o) : world(w), owner(o), parts(std::make_unique<BulletParts>()) {
  // Each row is one layer and each bit a layer it may touch, so everything collides with
  // everything at the start. ignoreLayerCollision keeps the matrix symmetric, which lets
  // collidersInteract look at one row only.
  for (auto& row : layerMatrix) row = 0xFFFFFFFFu;
  parts->world = std::make_unique<MotoDynamicsWorld>(*this, &parts->dispatcher, &parts->broadphase, &parts->solver, &parts->config);
  dynamics = parts->world.get();
  // The filter reads the layer matrix and the ignored pairs through this pointer, so it must be
  // set before Bullet gets the callback and the first object is added.
  parts->filter.impl = this;
  parts->broadphase.getOverlappingPairCache()->setOverlapFilterCallback(&parts->filter);
  dynamics->setGravity(physics_detail::bt(gravity));
  // Bullet then refreshes the bounds of active objects only. Static or sleeping objects that are
  // moved by hand need updateSingleAabb, as placeOwnObject, teleportBody and rebuildBodyShape do;
  // without it contacts and rays would use the old place.
  dynamics->setForceUpdateAllAabbs(false);
  btContactSolverInfo& info = dynamics->getSolverInfo();
  info.m_numIterations = solverIterations;
  info.m_solverMode |= SOLVER_USE_2_FRICTION_DIRECTIONS;
  // Approaches slower than 1 m/s get no bounce, so bouncy bodies can come to rest.
  info.m_restitutionVelocityThreshold = 1.0f;
  // Process-wide hooks of Bullet's compound algorithms; they read everything
  // they need from the shapes' records, so every world can share them.
  gCompoundChildShapePairCallback = &childShapesInteract;
  gCompoundCompoundChildShapePairCallback = &childShapesInteract;
}

// The order follows who points at whom: constraints hold bodies, objects and bodies hold shapes,
// mesh shapes hold their arrays. Each component also loses its node and world pointers, so one
// that is destroyed later does not reach into freed memory.
WorldImpl::~WorldImpl() {
  // Components normally leave first; whatever remains is let go here.
  for (auto& j : joints) {
    destroyConstraint(*j);
    j->joint->node_ = nullptr;
    j->joint->physics_ = nullptr;
  }
  joints.clear();
  for (auto& c : colliders) {
    if (c->object) {
      dynamics->removeCollisionObject(c->object);
      delete c->object;
    }
    c->collider->node_ = nullptr;
    c->collider->physics_ = nullptr;
  }
  for (auto& b : bodies) {
    dynamics->removeRigidBody(b->body);
    delete b->body;
    delete b->compound;
    b->rb->node_ = nullptr;
    b->rb->physics_ = nullptr;
  }
  bodies.clear();
  for (auto& c : colliders) {
    delete c->shape;
    delete c->meshArrays;
  }
  colliders.clear();
  parts->world.reset();
}

// ---------------------------------------------------------------- bodies

BodyNode* WorldImpl::addBody(Rigidbody& rb) {
  // Creates the record and the Bullet body, with an empty shape until colliders join. The body
  // enters the simulation at once, but the colliders below it are only marked and are attached by
  // the next flush, which also computes the real inertia.
  auto node = std::make_unique<BodyNode>();
  BodyNode* n = node.get();
  n->rb = &rb;
  n->id = nextId++;
  n->world = this;
  btRigidBody::btRigidBodyConstructionInfo ci(rb.mass(), nullptr, &parts->emptyShape, btVector3(0.1f, 0.1f, 0.1f));
  ci.m_linearDamping = 0;
  // Bullet's own damping stays off because syncIn applies the drag.
  ci.m_angularDamping = 0;
  ci.m_friction = 0.6f;
  n->body = new btRigidBody(ci);
  n->body->setUserIndex(kBodyObject);
  n->body->setUserPointer(n);
  // With this flag the world's gravity is not copied into the body. applyBodySettings and
  // PhysicsWorld::setGravity set it per body instead, which is what lets useGravity switch it off.
  n->body->setFlags(BT_DISABLE_WORLD_GRAVITY);  // no gyroscopic terms, like the common engines
  n->body->setSleepingThresholds(0.1f, 0.1f);
  n->com = rb.automaticCenterOfMass_ ? Vector3{} : rb.centerOfMass_;
  Transform& t = rb.transform();
  // Bullet puts the origin of a body at its centre of mass, while a Transform marks the object's
  // origin. Whenever a pose goes to Bullet the centre is added like this, and bodyPosition takes
  // it off again on the way back.
  n->body->setWorldTransform(bt(t.position() + t.rotation() * n->com, t.rotation()));
  n->body->setInterpolationWorldTransform(n->body->getWorldTransform());
  n->seenChange = t.changeCount();
  dynamics->addRigidBody(n->body);
  bodies.push_back(std::move(node));
  bodiesNeedSort = true;
  applyBodySettings(*n);
  // removeBody stores the last velocities in these fields, so a body that leaves the simulation
  // and returns carries on with the motion it had.
  n->body->setLinearVelocity(bt(rb.velocity_));
  n->body->setAngularVelocity(bt(rb.angularVelocity_));
  // Colliders on this object and below may now belong to it.
  for (Collider* c : rb.gameObject().getComponentsInChildren<Collider>())
    if (c->node_) colliderChanged(c->node_);
  jointsDirty = true;
  return n;
}

// Takes a body out while its colliders and joints live on. The colliders become unattached and
// dirty, so the next flush gives them to a body further up or makes them static. The joints wait
// with needsRebuild until both ends are simulated again. The node is freed at the end, so n must
// not be used afterwards.
void WorldImpl::removeBody(BodyNode* n) {
  if (!n) return;
  // Joints first: a constraint must never outlive a body it holds.
  for (JointNode* j : std::vector<JointNode*>(n->joints)) {
    destroyConstraint(*j);
    j->needsRebuild = true;
  }
  jointsDirty = true;
  n->rb->velocity_ = mo(n->body->getLinearVelocity());
  n->rb->angularVelocity_ = mo(n->body->getAngularVelocity());
  dynamics->removeRigidBody(n->body);
  // detachCollider is not used here, since it would rebuild the shape of a body that is about to
  // go. As flush sees neither an object nor a body on these nodes and skips its own purge, the
  // pairs have to be purged here.
  for (ColliderNode* c : n->solids) {
    purgePairs(c);
    c->body = nullptr;
    c->attachedTo = nullptr;
    c->childIndex = -1;
    c->dirty = true;
  }
  // Triggers own a separate collision object that follows the body, so it is removed from the
  // world before it is deleted.
  for (ColliderNode* c : n->triggers) {
    if (c->object) {
      dynamics->removeCollisionObject(c->object);
      delete c->object;
      c->object = nullptr;
    }
    purgePairs(c);
    c->body = nullptr;
    c->attachedTo = nullptr;
    c->dirty = true;
  }
  if (!n->solids.empty() || !n->triggers.empty()) collidersDirty = true;
  delete n->body;
  delete n->compound;
  // attachCollider passes over a Rigidbody without a node, so clearing this keeps the next flush
  // from attaching the colliders to the removed body.
  n->rb->node_ = nullptr;
  std::erase_if(bodies, [n](const std::unique_ptr<BodyNode>& p) { return p.get() == n; });
}

// Copies all settings of the Rigidbody into Bullet. It can be called again after any change. The
// mass comes before gravity, because Bullet stores gravity as a force worked out from the current
// mass.
void WorldImpl::applyBodySettings(BodyNode& n) {
  Rigidbody& rb = *n.rb;
  btRigidBody* b = n.body;
  int flags = b->getCollisionFlags();
  bool wasKinematic = (flags & btCollisionObject::CF_KINEMATIC_OBJECT) != 0;
  if (rb.isKinematic()) {
    flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
    b->setCollisionFlags(flags);
    // A mass of 0 makes the inverse mass 0, so no contact or joint can push the body. It is also
    // kept from falling asleep, so that it goes on acting on what it touches.
    b->setMassProps(0, btVector3(0, 0, 0));
    b->setActivationState(DISABLE_DEACTIVATION);
    b->setLinearVelocity(btVector3(0, 0, 0));
    b->setAngularVelocity(btVector3(0, 0, 0));
  } else {
    flags &= ~btCollisionObject::CF_KINEMATIC_OBJECT;
    b->setCollisionFlags(flags);
    // Bullet reads a mass of 0 as immovable, so a mass of zero or less becomes one gram and the
    // body stays dynamic.
    float m = rb.mass() > 0 ? rb.mass() : 1e-3f;
    // n.inertia is stored per kilogram, so a new mass needs only this product and no new look at
    // the colliders.
    b->setMassProps(m, bt(n.inertia * m));
    // Bullet's ordinary setActivationState does not leave DISABLE_DEACTIVATION once it is set.
    // Without the forced change a body that was kinematic could never sleep again.
    if (wasKinematic) b->forceActivationState(ACTIVE_TAG);
    b->activate(true);
  }
  b->updateInertiaTensor();
  b->setGravity(rb.useGravity() && !rb.isKinematic() ? bt(gravity) : btVector3(0, 0, 0));
  RigidbodyConstraints c = rb.constraints();
  // Frozen axes get a factor of 0, and Bullet multiplies forces and impulses by it per world axis.
  // setBodyVelocity applies the same factor, so a velocity set directly obeys the constraints too.
  b->setLinearFactor(btVector3(hasFlag(c, RigidbodyConstraints::FreezePositionX) ? 0.f : 1.f,
                               hasFlag(c, RigidbodyConstraints::FreezePositionY) ? 0.f : 1.f,
                               hasFlag(c, RigidbodyConstraints::FreezePositionZ) ? 0.f : 1.f));
  b->setAngularFactor(btVector3(hasFlag(c, RigidbodyConstraints::FreezeRotationX) ? 0.f : 1.f,
                                hasFlag(c, RigidbodyConstraints::FreezeRotationY) ? 0.f : 1.f,
                                hasFlag(c, RigidbodyConstraints::FreezeRotationZ) ? 0.f : 1.f));
  if (rb.collisionDetectionMode() == CollisionDetectionMode::Continuous) {
    // With a smallest half extent of 0.2, a body that moves more than 0.1 in one step is swept
    // with a sphere of radius 0.08. The sphere is smaller than the shape so that it does not catch
    // on surfaces the body merely rests on or slides along.
    b->setCcdMotionThreshold(n.minExtent * 0.5f);
    b->setCcdSweptSphereRadius(n.minExtent * 0.4f);
  } else {
    b->setCcdMotionThreshold(0);
    b->setCcdSweptSphereRadius(0);
  }
  // Whether a body is dynamic decides which pairs PairFilter accepts, so pairs found under the old
  // state have to be looked up again.
  if (wasKinematic != rb.isKinematic() && b->getBroadphaseHandle()) dynamics->refreshBroadphaseProxy(b);
  // The joints' spring caps are derived from mass and inertia, which may just have changed.
  for (JointNode* j : n.joints) j->paramsDirty = true;
}

// Works out the centre of mass, the inertia and the Bullet shape from the solid colliders, then
// puts the body back at its Transform's pose. Each collider needs a built shape and its volume,
// unit inertia and extent, so buildCollider has to run before it.
void WorldImpl::rebuildBodyShape(BodyNode& n) {
  n.shapeDirty = false;
  Rigidbody& rb = *n.rb;
  Transform& bodyT = rb.transform();
  const Vector3 bodyPos = bodyT.position();
  const Quaternion bodyRot = bodyT.rotation();
  const Quaternion invRot = Quaternion::inverse(bodyRot);

  // Each collider's place relative to the body's object, and the mass split by volume.
  float totalVolume = 0;
  Vector3 centroid;
  for (ColliderNode* c : n.solids) {
    Transform& ct = c->collider->transform();
    Collider::Shape s = c->collider->shape();
    Vector3 centerWorld = ct.transformPoint(s.center);
    c->localPos = invRot * (centerWorld - bodyPos);
    c->localRot = (invRot * ct.rotation()).normalized();
    c->seenChange = ct.changeCount();
    // The mass is spread evenly by volume. A collider of volume 1 at x = 0 and one of volume 3 at
    // x = 4 put the automatic centre at x = 12 / 4 = 3. Without any volume the centre falls back
    // to the object's origin.
    totalVolume += c->volume;
    centroid += c->localPos * c->volume;
  }
  n.autoCom = totalVolume > 0 ? centroid / totalVolume : Vector3{};
  Vector3 inertia;
  if (n.solids.empty()) {
    inertia = {0.1f, 0.1f, 0.1f};  // a 1 m ball
  } else {
    for (ColliderNode* c : n.solids) {
      // When no collider has a volume the mass is shared equally, which avoids a division by zero.
      float share = totalVolume > 0 ? c->volume / totalVolume : 1.0f / static_cast<float>(n.solids.size());
      // Principal moments turned into the body's axes (diagonal part only).
      Vector3 I;
      for (int row = 0; row < 3; ++row) {
        Vector3 axisBody{row == 0 ? 1.f : 0.f, row == 1 ? 1.f : 0.f, row == 2 ? 1.f : 0.f};
        // The body axis is expressed in the collider's own axes, where its inertia is a plain
        // diagonal. The moment about that axis is then the sum of each principal moment times the
        // squared component.
        Vector3 a = Quaternion::inverse(c->localRot) * axisBody;
        I[row] = a.x * a.x * c->unitInertia.x + a.y * a.y * c->unitInertia.y + a.z * a.z * c->unitInertia.z;
      }
      Vector3 d = c->localPos - n.autoCom;
      // The parallel axis rule, per kilogram: a collider lying 2 m from the centre along x adds 4
      // to the y and z moments and nothing to x. The result is weighted by the collider's share of
      // the mass.
      inertia += (I + Vector3{d.y * d.y + d.z * d.z, d.x * d.x + d.z * d.z, d.x * d.x + d.y * d.y}) * share;
    }
  }
  // Bullet takes a zero moment as an axis that cannot turn, so tiny bodies keep a small positive
  // value.
  n.inertia = {std::max(inertia.x, 1e-6f), std::max(inertia.y, 1e-6f), std::max(inertia.z, 1e-6f)};
  float minExtent = 0;
  for (ColliderNode* c : n.solids) minExtent = minExtent == 0 ? c->minExtent : std::min(minExtent, c->minExtent);
  n.minExtent = minExtent > 0 ? minExtent : 0.5f;

  Vector3 oldCom = n.com;
  n.com = rb.automaticCenterOfMass_ ? n.autoCom : rb.centerOfMass_;

  btCollisionShape* shape = &parts->emptyShape;
  // One unrotated collider exactly at the centre of mass can lend its own shape to the body, which
  // saves the compound. Once a compound exists it stays in use, so moving the centre back and
  // forth does not switch between the two forms.
  bool single = n.solids.size() == 1 && !n.compound && n.solids[0]->localPos == n.com &&
                n.solids[0]->localRot == Quaternion::identity();
  if (single) {
    shape = n.solids[0]->shape;
    n.solids[0]->childIndex = -1;
  } else if (!n.solids.empty()) {
    if (!n.compound) n.compound = new btCompoundShape(true, static_cast<int>(n.solids.size()));
    while (n.compound->getNumChildShapes() > 0) n.compound->removeChildShapeByIndex(n.compound->getNumChildShapes() - 1);
    for (ColliderNode* c : n.solids) {
      c->childIndex = n.compound->getNumChildShapes();
      // Children sit relative to the centre of mass, which is the compound's origin, and not
      // relative to the object's origin.
      n.compound->addChildShape(bt(c->localPos - n.com, c->localRot), c->shape);
    }
    shape = n.compound;
  }
  btRigidBody* b = n.body;
  Vector3 v = mo(b->getLinearVelocity()), w = mo(b->getAngularVelocity());
  b->setCollisionShape(shape);
  // The pose comes from the Transform, so that the visible object stays where it is when the
  // centre moves.
  b->setWorldTransform(bt(bodyPos + bodyRot * n.com, bodyRot));
  b->setInterpolationWorldTransform(b->getWorldTransform());
  applyBodySettings(n);
  // Pairs found with the old shape were filtered for it: find them again.
  if (b->getBroadphaseHandle()) dynamics->refreshBroadphaseProxy(b);
  if (!rb.isKinematic()) {
    b->setLinearVelocity(bt(v));
    b->setAngularVelocity(bt(w));
  }
  dynamics->updateSingleAabb(b);
  // Marks the Transform as handled. syncIn therefore notes whether the body was moved before it
  // lets a rebuild run, because afterwards this comparison no longer shows it.
  n.seenChange = bodyT.changeCount();
  if (!(oldCom == n.com))
    for (JointNode* j : n.joints) {
      // Joint origins are measured from the centre of mass. If it rises by 0.2, they drop by 0.2
      // in the body's frame and stay at the same spot in the world.
      if (j->own == &n) j->ownOrigin -= n.com - oldCom;
      if (j->other == &n) j->otherOrigin -= n.com - oldCom;
      applyJointFrames(*j);
    }
}

// Moves the centre of mass without rebuilding when it can: the compound's children shift and the
// object stays put. When a rebuild is needed it reads the centre from the Rigidbody's fields and
// not from `com`, so the caller has to store the new value there first.
void WorldImpl::setBodyCenterOfMass(BodyNode& n, const Vector3& com) {
  if (n.com == com) return;
  if (!n.solids.empty() && !n.compound) {
    bool stillSingle = n.solids.size() == 1 && n.solids[0]->localPos == com &&
                       n.solids[0]->localRot == Quaternion::identity();
    if (!stillSingle) {
      // The shape must sit off the centre from now on: rebuild it as a compound.
      rebuildBodyShape(n);
      return;
    }
  }
  const Vector3 delta = com - n.com;
  btRigidBody* b = n.body;
  btTransform tr = b->getWorldTransform();
  // Starts from Bullet's current pose, not from the Transform. The centre moves by delta turned
  // into world axes, and as bodyPosition subtracts the new centre, the object's own position comes
  // out unchanged.
  const Quaternion rot = mo(tr.getRotation());
  // The body's centre moves; velocity and spin stay as they are.
  tr.setOrigin(tr.getOrigin() + bt(rot * delta));
  b->setWorldTransform(tr);
  btTransform itr = b->getInterpolationWorldTransform();
  itr.setOrigin(itr.getOrigin() + bt(mo(itr.getRotation()) * delta));
  b->setInterpolationWorldTransform(itr);
  n.com = com;
  if (n.compound) {
    for (ColliderNode* c : n.solids)
      if (c->childIndex >= 0) n.compound->updateChildTransform(c->childIndex, bt(c->localPos - n.com, c->localRot), false);
    // The children were updated without refreshing the bounds each time, so it is done once for
    // all of them here.
    n.compound->recalculateLocalAabb();
  }
  if (b->isInWorld()) dynamics->updateSingleAabb(b);
  for (JointNode* j : n.joints) {
    if (!j->constraint) continue;
    if (j->own == &n) j->ownOrigin -= delta;
    if (j->other == &n) j->otherOrigin -= delta;
    // Sets the shifted frames directly. applyJointFrames is not needed, as neither the anchors nor
    // the axes have changed, and the bodies are not woken by it.
    j->constraint->setFrames(bt(j->otherOrigin, j->otherBasis), bt(j->ownOrigin, j->ownBasis));
  }
}

Vector3 WorldImpl::bodyVelocity(const BodyNode& n) const { return mo(n.body->getLinearVelocity()); }
Vector3 WorldImpl::bodyAngularVelocity(const BodyNode& n) const { return mo(n.body->getAngularVelocity()); }

// Has no effect on kinematic bodies, whose velocity comes from their moves. A zero velocity does
// not wake a sleeping body, so code may set it each step without keeping the body awake.
void WorldImpl::setBodyVelocity(BodyNode& n, const Vector3& v) {
  if (n.rb->isKinematic()) return;
  n.body->setLinearVelocity(bt(v) * n.body->getLinearFactor());
  if (v.sqrMagnitude() > 0) n.body->activate();
}

void WorldImpl::setBodyAngularVelocity(BodyNode& n, const Vector3& w) {
  if (n.rb->isKinematic()) return;
  n.body->setAngularVelocity(bt(w) * n.body->getAngularFactor());
  if (w.sqrMagnitude() > 0) n.body->activate();
}

// Bullet knows forces and impulses only, so the two modes that ignore mass are multiplied by it
// first: an acceleration of 3 on 200 kg becomes 600 N, which Bullet divides by the mass again. A
// zero vector returns early and does not wake the body.
void WorldImpl::addForce(BodyNode& n, const Vector3& f, ForceMode mode) {
  if (n.rb->isKinematic() || f.sqrMagnitude() == 0) return;
  btRigidBody* b = n.body;
  float m = b->getInvMass() > 0 ? 1.0f / b->getInvMass() : 0.0f;
  switch (mode) {
    case ForceMode::Force: b->applyCentralForce(bt(f)); break;
    case ForceMode::Acceleration: b->applyCentralForce(bt(f * m)); break;
    case ForceMode::Impulse: b->applyCentralImpulse(bt(f)); break;
    case ForceMode::VelocityChange: b->applyCentralImpulse(bt(f * m)); break;
  }
  b->activate();
}

void WorldImpl::addTorque(BodyNode& n, const Vector3& t, ForceMode mode) {
  if (n.rb->isKinematic() || t.sqrMagnitude() == 0) return;
  btRigidBody* b = n.body;
  // Torque that gives angular acceleration t: the world inertia times t.
  auto inertiaTimes = [&](const Vector3& v) {
    Quaternion q = mo(b->getWorldTransform().getRotation());
    Vector3 local = Quaternion::inverse(q) * v;
    btVector3 I = b->getLocalInertia();
    return q * Vector3{local.x * I.x(), local.y * I.y(), local.z * I.z()};
  };
  switch (mode) {
    case ForceMode::Force: b->applyTorque(bt(t)); break;
    case ForceMode::Acceleration: b->applyTorque(bt(inertiaTimes(t))); break;
    case ForceMode::Impulse: b->applyTorqueImpulse(bt(t)); break;
    case ForceMode::VelocityChange: b->applyTorqueImpulse(bt(inertiaTimes(t))); break;
  }
  b->activate();
}

// Like addForce, but the push acts at world point p and so also turns the body unless its line
// runs through the centre of mass. The mass-free modes scale by mass alone; the turn still depends
// on the body's inertia.
void WorldImpl::addForceAtPosition(BodyNode& n, const Vector3& f, const Vector3& p, ForceMode mode) {
  if (n.rb->isKinematic() || f.sqrMagnitude() == 0) return;
  btRigidBody* b = n.body;
  float m = b->getInvMass() > 0 ? 1.0f / b->getInvMass() : 0.0f;
  btVector3 rel = bt(p) - b->getCenterOfMassPosition();
  switch (mode) {
    case ForceMode::Force: b->applyForce(bt(f), rel); break;
    case ForceMode::Acceleration: b->applyForce(bt(f * m), rel); break;
    case ForceMode::Impulse: b->applyImpulse(bt(f), rel); break;
    case ForceMode::VelocityChange: b->applyImpulse(bt(f * m), rel); break;
  }
  b->activate();
}

// The inverse of the offset added when a pose is handed to Bullet. It returns the object's origin
// as the simulation sees it, which may be ahead of the Transform until writeBack has run.
Vector3 WorldImpl::bodyPosition(const BodyNode& n) const {
  const btTransform& t = n.body->getWorldTransform();
  return mo(t.getOrigin()) - mo(t.getRotation()) * n.com;
}

Quaternion WorldImpl::bodyRotation(const BodyNode& n) const { return mo(n.body->getWorldTransform().getRotation()); }

// Moves the body at once and keeps its velocity. The interpolation pose moves with it, so the jump
// is not read as motion. The body wakes, since what it rested on may no longer be there.
void WorldImpl::teleportBody(BodyNode& n, const Vector3& objectPos, const Quaternion& rot) {
  btTransform t = bt(objectPos + rot * n.com, rot);
  n.body->setWorldTransform(t);
  n.body->setInterpolationWorldTransform(t);
  if (n.body->isInWorld()) dynamics->updateSingleAabb(n.body);
  n.body->activate();
}

bool WorldImpl::bodySleeping(const BodyNode& n) const { return !n.body->isActive(); }

// The velocities are cleared first, so the body does not resume an old motion when something wakes
// it. Kinematic bodies are left alone because they are kept from sleeping.
void WorldImpl::sleepBody(BodyNode& n) {
  if (n.rb->isKinematic()) return;
  n.body->setLinearVelocity(btVector3(0, 0, 0));
  n.body->setAngularVelocity(btVector3(0, 0, 0));
  n.body->setActivationState(ISLAND_SLEEPING);
}

// Forces the state, since Bullet's plain activate skips static and kinematic objects.
void WorldImpl::wakeBody(BodyNode& n) { n.body->activate(true); }

// ---------------------------------------------------------------- colliders

ColliderNode* WorldImpl::addCollider(Collider& c) {
  // Makes only the record. The Bullet shape and object follow in the next flush, so several
  // changes to a new collider before then cost one build.
  auto node = std::make_unique<ColliderNode>();
  ColliderNode* n = node.get();
  n->collider = &c;
  n->id = nextId++;
  n->world = this;
  n->isController = dynamic_cast<CharacterController*>(&c) != nullptr;
  n->dirty = true;
  // An ignored pair may have been set up before this collider had a node, so the flag that makes
  // collidersInteract look at the pairs is found again here.
  for (auto& k : ignored)
    if (k.a == reinterpret_cast<uint64_t>(&c) || k.b == reinterpret_cast<uint64_t>(&c)) n->hasIgnores = true;
  colliderById[n->id] = n;
  colliders.push_back(std::move(node));
  collidersDirty = true;
  return n;
}

// The order matters: detachCollider makes the body or the world let go of the shape, then the
// pairs and the controllers' touches that point to this node go, and only then is the shape
// deleted. The node itself is freed last.
void WorldImpl::removeCollider(ColliderNode* n) {
  if (!n) return;
  detachCollider(*n);
  purgePairs(n);
  for (auto& other : colliders)
    if (other->isController) std::erase_if(other->touches, [n](const ColliderNode::Touch& t) { return t.other == n; });
  delete n->shape;
  delete n->meshArrays;
  n->collider->node_ = nullptr;
  colliderById.erase(n->id);
  std::erase_if(colliders, [n](const std::unique_ptr<ColliderNode>& p) { return p.get() == n; });
}

// The way to announce a change of shape, size or trigger setting. Nothing is rebuilt until flush,
// which steps and queries call first.
void WorldImpl::colliderChanged(ColliderNode* n) {
  n->dirty = true;
  collidersDirty = true;
}

void WorldImpl::purgePairs(ColliderNode* n) {
  // While hooks run, records are only marked: the delivery holds pointers to them.
  if (delivering) {
    for (auto& [k, r] : pairs)
      if (k.a == n->id || k.b == n->id) r.dead = true;
    return;
  }
  // With its record gone, a pair sends no exit, and if the colliders still touch in the next step
  // it counts as a new contact and sends an enter.
  std::erase_if(pairs, [n](const auto& kv) { return kv.first.a == n->id || kv.first.b == n->id; });
}

// Builds the Bullet shape from the component's current shape and world scale, and records volume,
// inertia per kilogram and smallest half extent for the body. The old shape is deleted first, so
// nothing may use it any more; flush detaches the collider beforehand. On a bad mesh the shape
// stays null.
void WorldImpl::buildCollider(ColliderNode& n) {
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
  // syncIn compares this with the current scale to tell a resize, which needs a new shape, from a
  // plain move.
  n.builtScale = scale;
  n.staticOnly = false;
  float maxScale = std::max(scale.x, std::max(scale.y, scale.z));
  btCollisionShape* shape = nullptr;
  switch (s.kind) {
    case Collider::ShapeKind::Box: {
      Vector3 half = Vector3::scale(absVec(s.size), scale) * 0.5f;
      // A size of zero would give a degenerate box, so each half extent keeps a small minimum.
      half = {std::max(half.x, 1e-4f), std::max(half.y, 1e-4f), std::max(half.z, 1e-4f)};
      auto* box = new btBoxShape(bt(half));
      float minHalf = std::min(half.x, std::min(half.y, half.z));
      // The collision margin is kept to half the thinnest half extent: a plate with a half
      // thickness of 0.02 gets 0.01, while boxes from 0.08 upwards get the full 0.04.
      box->setMargin(std::min(0.04f, minHalf * 0.5f));
      shape = box;
      n.volume = 8 * half.x * half.y * half.z;
      // Moments of a solid box per kilogram, from half extents. A 1 m cube gives (0.25 + 0.25) /
      // 3, about 0.167, on each axis.
      n.unitInertia = {(half.y * half.y + half.z * half.z) / 3, (half.x * half.x + half.z * half.z) / 3,
                       (half.x * half.x + half.y * half.y) / 3};
      n.minExtent = minHalf;
      break;
    }
    case Collider::ShapeKind::Sphere: {
      // A sphere cannot be stretched, so the largest scale decides its radius.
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
      for (int i = 0; i < 3; ++i)
        if (i != dir) others = std::max(others, scale[i]);
      float r = std::max(std::fabs(s.radius) * others, 1e-4f);
      // The height includes both round ends, while Bullet wants the straight part alone. A radius
      // of 0.5 and a height of 1.5 leave 0.5 between the ends; a height below twice the radius
      // gives a straight part of 0, in effect a ball.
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
      // An endless plane through the object's origin with its normal along local +Y. It has no
      // volume or inertia and is therefore static only; attachCollider refuses it on a body.
      shape = new btStaticPlaneShape(btVector3(0, 1, 0), 0);
      n.staticOnly = true;
      n.volume = 0;
      break;
    }
    case Collider::ShapeKind::Mesh:
    case Collider::ShapeKind::ConvexMesh: {
      // Only a triangle mesh needs triangles; a convex mesh is built from its points alone.
      // Leaving the switch early keeps the shape null, and attachCollider then leaves the collider
      // out of the simulation.
      if (!s.mesh || s.mesh->vertices.empty() || (s.kind == Collider::ShapeKind::Mesh && s.mesh->triangleCount() == 0)) {
        world.log().error(c.describe() + ": the mesh has no triangles; the collider is left out");
        break;
      }
      try {
        s.mesh->validate();
      } catch (const std::exception& e) {
        world.log().error(c.describe() + ": " + e.what() + "; the collider is left out");
        break;
      }
      for (const Vector3& v : s.mesh->vertices) {
        // The signed scale is used here, unlike for the other shapes, so an object with a negative
        // scale gets a mirrored mesh.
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
        // The volume of the bounding box is used in place of the hull's own. It only weighs this
        // collider against the others of its body, and its small minimum keeps flat hulls from
        // dropping out of the mass split.
        n.volume = std::max(ext.x() * ext.y() * ext.z(), 1e-6f);
        btVector3 I;
        shape->calculateLocalInertia(1.0f, I);
        n.unitInertia = mo(I);
        n.minExtent = std::max(0.5f * std::min(ext.x(), std::min(ext.y(), ext.z())), 1e-3f);
      } else {
        for (uint32_t i : s.mesh->indices) n.meshIndices.push_back(static_cast<int>(i));
        // Bullet keeps pointers into meshIndices and meshVertices and copies nothing. Both vectors
        // must stay unchanged for as long as the shape exists, which is why they are filled
        // completely before this line.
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
  // This pointer is how contacts, rays and sweeps find their way back to the collider, also when
  // the shape is a child of a compound.
  if (shape) shape->setUserPointer(&n);
  // Kept in the node, so a changed trigger setting takes effect only after colliderChanged and a
  // flush.
  n.isTrigger = c.isTrigger();
}

// Takes the collider out of Bullet but keeps its node and shape. After it returns nothing in
// Bullet uses the shape, so the caller may delete it.
void WorldImpl::detachCollider(ColliderNode& n) {
  if (n.object) {
    dynamics->removeCollisionObject(n.object);
    delete n.object;
    n.object = nullptr;
  }
  if (BodyNode* b = n.body) {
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

// Gives a collider's own object its current pose and bounds. Controllers stand upright with an
// unscaled centre, triggers on a body follow the body's simulated pose, and everything else
// follows its Transform.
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
    // The body's origin in Bullet is its centre of mass, so the centre is taken off first;
    // localPos was measured from the object's origin.
    Vector3 bp = mo(bw.getOrigin()) - br * n.body->com;
    pos = bp + br * n.localPos;
    rot = br * n.localRot;
  } else {
    Collider::Shape s = n.collider->shape();
    // Planes and triangle meshes are built around the object's origin and have no centre offset to
    // add.
    pos = n.staticOnly ? t.position() : t.transformPoint(s.center);
    rot = t.rotation();
  }
  n.object->setWorldTransform(bt(pos, rot));
  n.object->setInterpolationWorldTransform(n.object->getWorldTransform());
  dynamics->updateSingleAabb(n.object);
  n.seenChange = t.changeCount();
}

void WorldImpl::attachCollider(ColliderNode& n) {
  // Decides what the collider becomes: part of the nearest simulated body above it, a trigger
  // object following that body, or a static or controller object of its own. Controllers do not
  // search for a body. It expects a freshly built shape and a node that is attached to nothing.
  Collider& c = *n.collider;
  // The nearest enabled body on this object or above.
  Rigidbody* rb = nullptr;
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
  // The shape is null after a bad mesh. The collider then has neither an object nor a body and is
  // not included in colliderCount.
  if (!n.shape) return;
  if (rb && !n.isTrigger) {
    BodyNode* b = rb->node_;
    n.body = b;
    n.attachedTo = rb;
    b->solids.push_back(&n);
    // The shape is only marked here; flush rebuilds after all colliders are attached, so a body
    // that gains ten colliders is not rebuilt for each of them.
    b->shapeDirty = true;
    return;
  }
  n.object = new btCollisionObject();
  n.object->setCollisionShape(n.shape);
  n.object->setUserIndex(kOwnObject);
  n.object->setUserPointer(&n);
  int flags = 0;
  if (n.isTrigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
  // Triggers on bodies and controllers move about, so they are kinematic and do not fall asleep;
  // other colliders of their own are static. Neither kind is moved by the solver.
  if (rb || n.isController) {
    flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
    n.object->setActivationState(DISABLE_DEACTIVATION);
  } else {
    flags |= btCollisionObject::CF_STATIC_OBJECT;
  }
  n.object->setCollisionFlags(flags);
  if (rb) {
    BodyNode* b = rb->node_;
    // Set before the object enters the world, because PairFilter may ask about it as soon as
    // Bullet knows it.
    n.body = b;
    n.attachedTo = rb;
    b->triggers.push_back(&n);
    Transform& bt_ = rb->transform();
    Quaternion invRot = Quaternion::inverse(bt_.rotation());
    // The place is kept relative to the body's Transform, and placeOwnObject adds it to the
    // simulated pose each step.
    n.localPos = invRot * (c.transform().transformPoint(c.shape().center) - bt_.position());
    n.localRot = (invRot * c.transform().rotation()).normalized();
  }
  // Bullet's groups and masks accept everything, which leaves all decisions about pairs to
  // PairFilter.
  dynamics->addCollisionObject(n.object, btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
  placeOwnObject(n);
}

// Brings Bullet up to date with added and changed colliders. It does nothing when no collider is
// marked, so steps and queries can call it freely. It does not pick up moved Transforms; syncIn
// and syncTransforms do that.
void WorldImpl::flush() {
  if (!collidersDirty) return;
  collidersDirty = false;
  for (auto& up : colliders) {
    ColliderNode& n = *up;
    if (!n.dirty) continue;
    n.dirty = false;
    // The old object or compound must let go of the shape before buildCollider deletes it.
    if (n.object || n.body) {
      purgePairs(&n);
      detachCollider(n);
    }
    buildCollider(n);
    attachCollider(n);
  }
  for (auto& b : bodies)
    if (b->shapeDirty) rebuildBodyShape(*b);
  jointsDirty = true;
}

// The final word on whether two colliders may touch, used by the broadphase filter, the compound
// callbacks and the controllers' sweeps. It checks body, layers and ignored pairs, and leaves the
// trigger and movement rules to PairFilter.
bool WorldImpl::collidersInteract(const ColliderNode* a, const ColliderNode* b) const {
  if (a->body && a->body == b->body) return false;
  int la = layerOf(*a), lb = layerOf(*b);
  if (!(layerMatrix[la] & (1u << lb))) return false;
  // An ignored pair marks both of its colliders, so the lookup is skipped for the many that have
  // no such pair.
  if (a->hasIgnores && b->hasIgnores && ignored.count(keyOf(a->collider, b->collider))) return false;
  return true;
}

// Makes the broadphase drop this collider's pairs and filter them again. For a collider on a body
// this covers the whole body, as the body is one object in Bullet.
void WorldImpl::refreshPairs(ColliderNode* n) {
  btCollisionObject* o = n->object ? n->object : (n->body ? n->body->body : nullptr);
  if (o && o->getBroadphaseHandle()) dynamics->refreshBroadphaseProxy(o);
}

// Tests one collider alone: no layers, no trigger rule and no flush. `dir` must have unit length,
// since the end point and the reported distance are both built from it.
bool WorldImpl::raycastCollider(const ColliderNode& n, const Vector3& origin, const Vector3& dir, float maxDistance,
                                RaycastHit& hit) const {
  if (!n.shape) return false;
  btTransform shapeWorld;
  if (n.object) {
    shapeWorld = n.object->getWorldTransform();
  } else if (n.body) {
    const btTransform& bw = n.body->body->getWorldTransform();
    // Composed like a child of the compound, and valid also when the body uses the collider's
    // shape directly, where both offsets are zero.
    shapeWorld = bw * bt(n.localPos - n.body->com, n.localRot);
  } else {
    return false;
  }
  float len = std::min(maxDistance, kFarAway);
  btVector3 from = bt(origin), to = bt(origin + dir * len);
  btCollisionWorld::ClosestRayResultCallback cb(from, to);
  // Bullet's single test wants an object to go with the shape, so a temporary one is made; it
  // never enters the world.
  btCollisionObject probe;
  probe.setCollisionShape(n.shape);
  probe.setWorldTransform(shapeWorld);
  btCollisionWorld::rayTestSingle(btTransform(btQuaternion::getIdentity(), from),
                                  btTransform(btQuaternion::getIdentity(), to), &probe, n.shape, shapeWorld, cb);
  if (!cb.hasHit()) return false;
  hit.point = mo(cb.m_hitPointWorld);
  hit.normal = mo(cb.m_hitNormalWorld).normalized();
  hit.distance = cb.m_closestHitFraction * len;
  hit.collider = n.collider;
  hit.rigidbody = n.attachedTo;
  return true;
}

// ---------------------------------------------------------------- joints

JointNode* WorldImpl::addJoint(ConfigurableJoint& j) {
  // Only a record. syncIn creates the constraint once both bodies are in the simulation, so a
  // joint may be added before its bodies.
  auto node = std::make_unique<JointNode>();
  JointNode* n = node.get();
  n->joint = &j;
  n->id = nextId++;
  n->world = this;
  joints.push_back(std::move(node));
  jointsDirty = true;
  return n;
}

void WorldImpl::removeJoint(JointNode* n) {
  if (!n) return;
  destroyConstraint(*n);
  n->joint->node_ = nullptr;
  std::erase_if(joints, [n](const std::unique_ptr<JointNode>& p) { return p.get() == n; });
}

void WorldImpl::destroyConstraint(JointNode& j) {
  // The joint leaves the lists of both bodies, so that neither keeps a pointer to a joint that has
  // gone. Calling this on a joint without a constraint does no harm, and resolveJoint does so
  // before each build.
  if (j.own) std::erase(j.own->joints, &j);
  if (j.other) std::erase(j.other->joints, &j);
  if (j.constraint) {
    dynamics->removeConstraint(j.constraint);
    delete j.constraint;
    j.constraint = nullptr;
  }
  j.own = j.other = nullptr;
  j.inSimulation = false;
}

void WorldImpl::resolveJoint(JointNode& j) {
  ConfigurableJoint& cj = *j.joint;
  Rigidbody* ownRb = cj.getComponent<Rigidbody>();
  BodyNode* own = ownRb ? ownRb->node_ : nullptr;
  Rigidbody* otherRb = cj.connectedBody_.get();
  BodyNode* other = otherRb ? otherRb->node_ : nullptr;
  // A joint needs its own body and, if it names another, that one in the simulation too, and the
  // two must differ. No named body means it is fixed to the world; a named body that is not
  // simulated makes the joint wait instead.
  bool ok = own && (!otherRb || other) && own != other;
  if (!ok) {
    if (j.constraint) destroyConstraint(j);
    j.needsRebuild = true;
    return;
  }
  if (j.constraint && j.own == own && j.other == other && !j.needsRebuild) return;
  destroyConstraint(j);
  j.own = own;
  j.other = other;
  btTransform id = btTransform::getIdentity();
  // The connected body is A and the joint's own body is B, so offsets and angles tell how the own
  // body lies in the other's frame. The limits, the drive senses and jointStep all rely on this
  // order.
  btRigidBody& a = other ? *other->body : btTypedConstraint::getFixedBody();
  j.constraint = new btGeneric6DofSpring2Constraint(a, *own->body, id, id, RO_XYZ);
  j.constraint->setUserConstraintPtr(&j);
  own->joints.push_back(&j);
  if (other) other->joints.push_back(&j);
  j.needsRebuild = false;
  // A new constraint takes the current pose as its rest: the next applyJointFrames call measures
  // the relative rotation and, if asked to, the connected anchor.
  j.captureRest = true;
  j.anchorDirty = true;
  j.paramsDirty = true;
  // The frames come first, because applyJointParams works out the effective mass from the joint's
  // axes and anchor.
  applyJointFrames(j);
  applyJointParams(j);
  dynamics->addConstraint(j.constraint, !cj.enableCollision());
  j.inSimulation = true;
}

// Turns the joint's anchors and axes into frames for both bodies, measured from their centres of
// mass. The rest rotation and the automatic anchor are taken only when marked, so later calls keep
// the pose the joint was made in.
void WorldImpl::applyJointFrames(JointNode& j) {
  if (!j.constraint) return;
  ConfigurableJoint& cj = *j.joint;
  Transform& ot = j.own->rb->transform();
  const Vector3 pO = ot.position();
  const Quaternion qO = ot.rotation();
  const Quaternion invO = Quaternion::inverse(qO);

  Vector3 x = cj.axis_.normalized();
  if (x == Vector3{}) x = {1, 0, 0};
  // Removes the part of the second axis that lies along the first, so the two become
  // perpendicular. If nothing is left, because the axis is zero or parallel to x, some other
  // perpendicular direction is chosen below.
  Vector3 y = cj.secondaryAxis_ - x * Vector3::dot(cj.secondaryAxis_, x);
  y = y.normalized();
  if (y == Vector3{}) {
    // World X is used unless x lies close to it, and then Y, so the subtraction cannot leave a
    // vector near zero.
    Vector3 any = std::fabs(x.x) < 0.9f ? Vector3{1, 0, 0} : Vector3{0, 1, 0};
    y = (any - x * Vector3::dot(any, x)).normalized();
  }
  Vector3 z = Vector3::cross(x, y);
  if (cj.configuredInWorldSpace_) {
    // The axes are expected in the own body's frame from here on, so axes given in world space are
    // turned into it.
    x = invO * x;
    y = invO * y;
    z = invO * z;
  }
  j.ownBasis = basisFromAxes(x, y, z);

  Vector3 worldAnchor = ot.transformPoint(cj.anchor_);
  j.ownOrigin = invO * (worldAnchor - (pO + qO * j.own->com));

  Quaternion qA = Quaternion::identity();
  Vector3 pA;
  Transform* at = j.other ? &j.other->rb->transform() : nullptr;
  if (at) {
    qA = at->rotation();
    pA = at->position();
  }
  if (j.captureRest) {
    // The own rotation as seen from the connected body, or from the world when there is none. It
    // defines where the joint's angles are zero.
    j.restRelative = (Quaternion::inverse(qA) * qO).normalized();
    j.captureRest = false;
  }
  if (j.anchorDirty) {
    // Places the connected anchor on the joint's anchor, so the joint starts without any offset.
    // The result is written back to the component.
    if (cj.autoConfigureConnectedAnchor_) cj.connectedAnchor_ = at ? at->inverseTransformPoint(worldAnchor) : worldAnchor;
    j.anchorDirty = false;
  }
  Vector3 worldConnected = at ? at->transformPoint(cj.connectedAnchor_) : cj.connectedAnchor_;
  j.otherOrigin = at ? Quaternion::inverse(qA) * (worldConnected - (pA + qA * j.other->com)) : worldConnected;
  // Turning the own basis by the rest rotation makes both frames coincide in the rest pose. A door
  // hung at 30 degrees therefore reads 0 there, and its limits count from that pose.
  j.otherBasis = (j.restRelative * j.ownBasis).normalized();
  j.constraint->setFrames(bt(j.otherOrigin, j.otherBasis), bt(j.ownOrigin, j.ownBasis));
  wakeJoint(j);
}

void WorldImpl::wakeJoint(JointNode& j) {
  if (j.own && !j.own->rb->isKinematic()) j.own->body->activate();
  if (j.other && !j.other->rb->isKinematic()) j.other->body->activate();
}

// Translates motions, limits and drives of all six axes into Bullet's settings: axes 0 to 2 move,
// 3 to 5 turn. What depends on the current position, soft limits and capped drives, is only noted
// in j.axes and redone by jointStep each step.
void WorldImpl::applyJointParams(JointNode& j) {
  j.paramsDirty = false;
  if (!j.constraint) return;
  ConfigurableJoint& cj = *j.joint;
  btGeneric6DofSpring2Constraint& c = *j.constraint;
  // Bullet's own step: the fixed step split into its sub-steps.
  const float h = world.time().fixedDeltaTime() / static_cast<float>(substeps);
  // The axes and anchors used below are computed here from the current poses; Bullet would
  // otherwise still hold those of its last step.
  c.calculateTransforms();

  // Effective mass of each axis, for the soft limits and the spring cap.
  btRigidBody& A = c.getRigidBodyA();
  btRigidBody& B = c.getRigidBodyB();
  // The mass felt along an axis between two bodies. Masses of 200 and 50 give 40; a side of 0
  // stands for something immovable, and the other side then counts in full.
  auto reduced = [](float a, float b) {
    if (a <= 0) return b;
    if (b <= 0) return a;
    return a * b / (a + b);
  };
  float linearMass = reduced(A.getInvMass() > 0 ? 1 / A.getInvMass() : 0, B.getInvMass() > 0 ? 1 / B.getInvMass() : 0);
  auto angularMass = [&](int axis) {
    btVector3 ax = c.getAxis(axis);
    auto one = [&](btRigidBody& b, const btVector3& anchor) -> float {
      if (b.getInvMass() <= 0) return 0;
      btVector3 ii = b.getInvInertiaTensorWorld() * ax;
      float rot = ii.length() > 0 ? 1 / ii.length() : 0;
      // How hard it is to turn this body about the axis through the joint: its own resistance plus
      // mass times the squared distance to the anchor.
      return rot + (1 / b.getInvMass()) * (anchor - b.getCenterOfMassPosition()).length2();
    };
    return reduced(one(A, c.getCalculatedTransformA().getOrigin()), one(B, c.getCalculatedTransformB().getOrigin()));
  };

  const ConfigurableJointMotion* motion = cj.motion_;
  j.perStep = false;
  // Sets how a rigid limit behaves: its bounce, how much of the error is corrected per step, and
  // no softness. It is set for free axes too, where it has no effect.
  auto hardStop = [&](int axis, float bounce) {
    c.setBounce(axis, bounce);
    c.setParam(BT_CONSTRAINT_STOP_ERP, kJointStopErp, axis);
    c.setParam(BT_CONSTRAINT_STOP_CFM, 0, axis);
  };
  // Limits, in Bullet's measure: angles read negative for positive turns.
  float lo[6], hi[6];
  const SoftJointLimitSpring* limitSpring[6];
  float bounce[6];
  for (int i = 0; i < 3; ++i) {
    float l = std::fabs(cj.linearLimit_.limit);
    lo[i] = -l;
    hi[i] = l;
    limitSpring[i] = &cj.linearLimitSpring_;
    bounce[i] = cj.linearLimit_.bounciness;
  }
  {
    // Reversed limits are put in order first. Because Bullet reads the opposite sign, a range of
    // -20 to 60 degrees becomes -60 to 20.
    float low = cj.lowAngularXLimit_.limit * kDeg2Rad, high = cj.highAngularXLimit_.limit * kDeg2Rad;
    if (low > high) std::swap(low, high);
    // The middle angle of the XYZ order is defined only up to 90 degrees either way, so the limit
    // stops just before it.
    float yl = std::min(std::fabs(cj.angularYLimit_.limit), 89.0f) * kDeg2Rad;
    float zl = std::fabs(cj.angularZLimit_.limit) * kDeg2Rad;
    lo[3] = -high, hi[3] = -low;
    lo[4] = -yl, hi[4] = yl;
    lo[5] = -zl, hi[5] = zl;
    limitSpring[3] = &cj.angularXLimitSpring_;
    limitSpring[4] = limitSpring[5] = &cj.angularYZLimitSpring_;
    bounce[3] = cj.lowAngularXLimit_.bounciness;
    bounce[4] = cj.angularYLimit_.bounciness;
    bounce[5] = cj.angularZLimit_.bounciness;
  }
  // These angles already have Bullet's sign, so the angular targets need no change of sense below,
  // while the target velocities do.
  Vector3 angTarget = eulerXYZ(cj.targetRotation_);
  for (int axis = 0; axis < 6; ++axis) {
    JointNode::Axis& ax = j.axes[axis];
    ax = {};
    ConfigurableJointMotion mode = motion[axis];
    float m = axis < 3 ? linearMass : angularMass(axis - 3);
    // Two bodies with an effective mass of 40 and a step of 0.005 s allow at most 40 / 0.000025,
    // or 1.6 million. Stiffer springs would overshoot within one step and gain energy, so springs
    // and soft limits are held to this.
    float kCap = m > 0 ? m / (h * h) : FLT_MAX;  // an explicit spring is stable below this
    ax.soft = mode == ConfigurableJointMotion::Limited && limitSpring[axis]->spring > 0;
    // Bullet reads equal limits as locked and a lower limit above the upper one as free. A soft
    // limit is free here, because jointStep provides its spring.
    if (mode == ConfigurableJointMotion::Locked) c.setLimit(axis, 0, 0);
    else if (mode == ConfigurableJointMotion::Free || ax.soft) c.setLimit(axis, 1, -1);
    else c.setLimit(axis, lo[axis], hi[axis]);
    hardStop(axis, bounce[axis]);
    if (ax.soft) {
      ax.limitK = std::min(limitSpring[axis]->spring, kCap);
      ax.limitC = std::max(limitSpring[axis]->damper, 0.0f);
      ax.lo = lo[axis];
      ax.hi = hi[axis];
      j.perStep = true;
    }

    // The drive of this axis.
    const JointDrive& d = axis < 3 ? cj.drive_[axis]
                          : cj.rotationDriveMode_ == RotationDriveMode::Slerp ? cj.drive_[5]
                          : axis == 3 ? cj.drive_[3]
                                      : cj.drive_[4];
    float sense = axis < 3 ? 1.0f : -1.0f;
    float target = axis < 3 ? cj.targetPosition_[axis] : angTarget[axis - 3];
    float targetVel = sense * (axis < 3 ? cj.targetVelocity_[axis] : cj.targetAngularVelocity_[axis - 3]);
    bool active = mode != ConfigurableJointMotion::Locked && (d.positionSpring > 0 || d.positionDamper > 0);
    float k = std::max(d.positionSpring, 0.0f), damper = std::max(d.positionDamper, 0.0f);
    c.enableMotor(axis, false);
    c.enableSpring(axis, false);
    if (active && (k > 0 || targetVel == 0)) {
      // A spring (or a damper alone) pulling towards the target; the damper
      // pulls towards the target velocity by moving the spring's rest.
      ax.drive = true;
      ax.k = std::min(k, kCap);
      ax.c = damper;
      // The damper should act on the difference from the target velocity, but Bullet's damps
      // towards zero. Moving the rest by damper / k times that velocity gives the same force: with
      // k 100, a damper of 10 and a target velocity of 2, the rest moves by 0.2.
      ax.eq = k > 0 ? target + damper / k * targetVel : 0;
      // -1 means no cap. A drive with a cap must be recalculated each step, as its force depends
      // on the current offset and speed.
      ax.maxForce = d.maximumForce < FLT_MAX * 0.5f ? std::max(d.maximumForce, 0.0f) : -1;
      if (ax.maxForce >= 0) j.perStep = true;
      c.enableSpring(axis, true);
      c.setStiffness(axis, ax.k, false);
      c.setDamping(axis, ax.c, true);
      c.setEquilibriumPoint(axis, ax.eq);
    } else if (active) {
      // A damper with a target velocity and no spring: a velocity motor.
      c.enableMotor(axis, true);
      c.setServo(axis, false);
      c.setTargetVelocity(axis, targetVel);
      // A damper pushes hardest at standstill, with damper times the target velocity: 10 and 3
      // allow at most 30. The drive's own maximum may lower this further.
      c.setMaxMotorForce(axis, std::min(d.maximumForce, damper * std::fabs(targetVel)));
    }
  }
  // Puts the spring settings in place right away for axes that depend on the current position.
  if (j.perStep) jointStep(j);
  wakeJoint(j);

  // Solver passes: the larger of the two bodies' wishes.
  int iters = 0;
  if (j.own) iters = std::max(iters, j.own->rb->solverIterations_);
  if (j.other) iters = std::max(iters, j.other->rb->solverIterations_);
  // -1 tells Bullet to use the world's number of iterations for this constraint.
  c.setOverrideNumSolverIterations(iters > 0 ? iters : -1);
}

// Per step: sprung limits become springs while the axis is past them (added
// to the drive's own spring), and capped drives pull no harder than allowed.
void WorldImpl::jointStep(JointNode& j) {
  if (!j.constraint) return;
  btGeneric6DofSpring2Constraint& c = *j.constraint;
  c.calculateTransforms();
  btRigidBody& A = c.getRigidBodyA();
  btRigidBody& B = c.getRigidBodyB();
  for (int axis = 0; axis < 6; ++axis) {
    const JointNode::Axis& ax = j.axes[axis];
    // Other axes keep the settings applyJointParams gave them, since nothing about them changes
    // between steps.
    if (!ax.soft && !(ax.drive && ax.maxForce >= 0)) continue;
    float x = axis < 3 ? c.getRelativePivotPosition(axis) : c.getAngle(axis - 3);
    float k = ax.drive ? ax.k : 0, damp = ax.drive ? ax.c : 0, eq = ax.drive ? ax.eq : 0;
    if (ax.drive && ax.maxForce >= 0) {
      // Rate of the axis, for the damper's share of the cap.
      float rate;
      if (axis < 3) {
        // x is the position of B's anchor in A's frame, so its rate is B's anchor velocity minus
        // A's, taken along A's axis.
        btVector3 dir = c.getCalculatedTransformA().getBasis().getColumn(axis);
        btVector3 pa = c.getCalculatedTransformA().getOrigin(), pb = c.getCalculatedTransformB().getOrigin();
        rate = (B.getVelocityInLocalPoint(pb - B.getCenterOfMassPosition()) -
                A.getVelocityInLocalPoint(pa - A.getCenterOfMassPosition()))
                   .dot(dir);
      } else {
        rate = (B.getAngularVelocity() - A.getAngularVelocity()).dot(c.getAxis(axis - 3));
      }
      // Spring and damper together give at most the maximum force: both are
      // scaled back by the same share when they would give more.
      float rateSense = axis < 3 ? 1.0f : -1.0f;  // Bullet's angles turn the other way
      float force = k * (eq - x) - damp * rate * rateSense;
      // With k 100, an offset of 1, damping 10 and a rate of 2 the drive would give 80. Under a
      // maximum of 40 the share is 0.5: the rest moves halfway towards x and the damping drops to
      // 5, which gives 50 - 10 = 40.
      if (std::fabs(force) > ax.maxForce) {
        float share = std::fabs(force) > 0 ? ax.maxForce / std::fabs(force) : 0;
        eq = x + (eq - x) * share;
        damp *= share;
      }
    }
    if (ax.soft) {
      // Within the limits edge equals x and the limit adds nothing; past them it is the limit that
      // was crossed.
      float edge = x < ax.lo ? ax.lo : (x > ax.hi ? ax.hi : x);
      if (edge != x) {
        // Two springs in parallel make one, resting between their rests.
        float total = k + ax.limitK;
        // A drive of 100 resting at 0 and a limit spring of 300 at 1 act like one spring of 400
        // resting at 0.75. Its pull equals the sum of the two at any x.
        eq = total > 0 ? (k * eq + ax.limitK * edge) / total : edge;
        k = total;
        damp += ax.limitC;
      }
    }
    bool on = k > 0 || damp > 0;
    // Switched off when the axis is within its soft limits and has no drive, so a spring from an
    // earlier step does not keep pulling.
    c.enableSpring(axis, on);
    if (on) {
      c.setStiffness(axis, k, false);
      c.setDamping(axis, damp, true);
      c.setEquilibriumPoint(axis, eq);
    }
  }
}

// Pulls the own body back when the solver has let a fully locked joint drift apart. It runs after
// the simulation and before writeBack, so the Transforms receive the corrected place.
void WorldImpl::projectJoint(JointNode& j) {
  ConfigurableJoint& cj = *j.joint;
  if (!j.constraint || cj.projectionMode_ != JointProjectionMode::PositionAndRotation) return;
  for (int i = 0; i < 3; ++i)
    if (cj.motion_[i] != ConfigurableJointMotion::Locked) return;
  btRigidBody& B = *j.own->body;
  if (B.isStaticOrKinematicObject()) return;
  j.constraint->calculateTransforms();
  btVector3 pa = j.constraint->getCalculatedTransformA().getOrigin();
  btVector3 pb = j.constraint->getCalculatedTransformB().getOrigin();
  float d = (pb - pa).length();
  float limit = std::max(cj.projectionDistance_, 0.0f);
  if (d <= limit || d <= 0) return;
  btTransform t = B.getWorldTransform();
  // Moves the body straight towards the other anchor until just the allowed distance is left: with
  // d 0.5 and a limit of 0.1 it moves 0.4. The connected body is not touched.
  t.setOrigin(t.getOrigin() + (pa - pb) * (1 - limit / d));
  B.setWorldTransform(t);
  B.setInterpolationWorldTransform(t);
}

// The own body's anchor in the connected body's joint frame; zero when the joint is not in the
// simulation.
Vector3 WorldImpl::jointOffset(const JointNode& j) const {
  if (!j.constraint) return {};
  j.constraint->calculateTransforms();
  return {j.constraint->getRelativePivotPosition(0), j.constraint->getRelativePivotPosition(1),
          j.constraint->getRelativePivotPosition(2)};
}

Vector3 WorldImpl::jointAngles(const JointNode& j) const {
  if (!j.constraint) return {};
  j.constraint->calculateTransforms();
  // Bullet reads positive turns as negative angles.
  return Vector3{j.constraint->getAngle(0), j.constraint->getAngle(1), j.constraint->getAngle(2)} * -kRad2Deg;
}

// ---------------------------------------------------------------- the step

void WorldImpl::syncIn(float dt) {
  // Carries everything game code changed into Bullet before the simulation runs: colliders first,
  // then bodies, then free colliders, and joints last, since their frames need the final shapes
  // and centres of mass.
  flush();
  if (bodiesNeedSort) {
    for (auto& b : bodies) {
      int depth = 0;
      for (Transform* t = b->rb->transform().parent(); t; t = t->parent()) ++depth;
      b->depth = depth;
    }
    // Parents come before children, so that in writeBack a parent's new pose is written first and
    // the child's own world pose then replaces what the parent's move did to it. The stable sort
    // keeps the order of creation within one depth.
    std::stable_sort(bodies.begin(), bodies.end(), [](const auto& a, const auto& b) { return a->depth < b->depth; });
    bodiesNeedSort = false;
  }
  for (auto& up : bodies) {
    BodyNode& n = *up;
    Rigidbody& rb = *n.rb;
    Transform& t = rb.transform();
    // Colliders on other objects that game code moved relative to the body.
    for (ColliderNode* c : n.solids)
      if (&c->collider->transform() != &t && c->collider->transform().changeCount() != c->seenChange)
        n.shapeDirty = true;
    // Read before any flush or rebuild below, since both may update seenChange and so hide the
    // move.
    bool moved = t.changeCount() != n.seenChange;
    // A changed scale cannot be handled by moving the body; the shapes have to be built again at
    // the new size.
    if (moved)
      for (ColliderNode* c : n.solids)
        if (!(absVec(c->collider->transform().lossyScale()) == c->builtScale)) colliderChanged(c);
    if (collidersDirty) flush();
    if (n.shapeDirty) rebuildBodyShape(n);
    if (rb.isKinematic()) {
      if (n.hasMovePos || n.hasMoveRot) {
        // It travels to the target during the step, at the speed that takes it
        // there, pushing what is in the way; it arrives when the step ends.
        Vector3 p = n.hasMovePos ? n.movePos : bodyPosition(n);
        Quaternion q = n.hasMoveRot ? n.moveRot : bodyRotation(n);
        btTransform target = bt(p + q * n.com, q);
        btVector3 v, w;
        // The velocity that leads from the current pose to the target in dt. Bullet does not move
        // kinematic bodies itself, so step() puts the body on the target afterwards, and the
        // velocity serves the contacts in between.
        btTransformUtil::calculateVelocity(n.body->getWorldTransform(), target, dt, v, w);
        n.body->setLinearVelocity(v);
        n.body->setAngularVelocity(w);
        n.body->setInterpolationWorldTransform(n.body->getWorldTransform());
      } else if (moved) {
        teleportBody(n, t.position(), t.rotation());
        n.seenChange = t.changeCount();
      }
    } else {
      if (n.hasMovePos || n.hasMoveRot) {
        // For a dynamic body a requested move is a jump that keeps its velocity. An axis of the
        // request that was not given, position or rotation, comes from the Transform.
        teleportBody(n, n.hasMovePos ? n.movePos : t.position(), n.hasMoveRot ? n.moveRot : t.rotation());
      } else if (moved) {
        teleportBody(n, t.position(), t.rotation());
      }
      n.seenChange = t.changeCount();
      if (n.body->isActive()) {
        float ld = rb.drag(), ad = rb.angularDrag();
        // An exponential decay gives the same result however the time is divided: a drag of 0.5
        // over 0.02 s leaves about 99 percent of the speed, and two half steps leave just as much.
        // Sleeping bodies are skipped.
        if (ld > 0) n.body->setLinearVelocity(n.body->getLinearVelocity() * std::exp(-ld * dt));
        if (ad > 0) n.body->setAngularVelocity(n.body->getAngularVelocity() * std::exp(-ad * dt));
      }
    }
    // Done after the body has its final pose for this step, because the triggers are placed
    // relative to it.
    for (ColliderNode* c : n.triggers)
      if (c->object) placeOwnObject(*c);
  }
  for (auto& up : colliders) {
    ColliderNode& c = *up;
    if (c.object && !c.body && c.collider->transform().changeCount() != c.seenChange) {
      // Controllers are built without scale, so they are compared without it too. Otherwise a
      // scaled controller would be rebuilt each time it moved.
      Vector3 scale = c.isController ? Vector3{1, 1, 1} : absVec(c.collider->transform().lossyScale());
      if (!(scale == c.builtScale)) {
        colliderChanged(&c);
        continue;
      }
      placeOwnObject(c);
    }
  }
  if (collidersDirty) flush();
  if (jointsDirty) {
    jointsDirty = false;
    for (auto& j : joints)
      if (!j->inSimulation || j->needsRebuild) resolveJoint(*j);
  }
  for (auto& jp : joints) {
    JointNode& j = *jp;
    if (!j.constraint) continue;
    // Waits until here because the frames depend on centres of mass that a flush or rebuild above
    // may have changed.
    if (j.captureRest || j.anchorDirty) applyJointFrames(j);
    if (j.paramsDirty) applyJointParams(j);
    if (j.perStep) jointStep(j);
  }
  int iters = solverIterations;
  dynamics->getSolverInfo().m_numIterations = iters;
}

// Copies the simulated poses to the Transforms and ends the pending moves. step() needs the move
// flags until its kinematic bodies have been placed, so they must not be cleared earlier.
void WorldImpl::writeBack() {
  std::vector<BodyNode*> written;
  for (auto& up : bodies) {
    BodyNode& n = *up;
    bool kinematicMove = n.hasMovePos || n.hasMoveRot;
    n.hasMovePos = n.hasMoveRot = false;
    // Kinematic bodies without a requested move follow their Transform and not the other way
    // round, and sleeping bodies have not moved, so neither is written.
    if (n.rb->isKinematic() ? !kinematicMove : !n.body->isActive()) continue;
    Vector3 p = bodyPosition(n);
    Quaternion q = bodyRotation(n);
    n.rb->transform().setPositionAndRotation(p, q);
    written.push_back(&n);
  }
  // A second pass, because writing one body can also move the Transforms of others below it.
  // Noting the counts after all the writes keeps the next syncIn from taking these for moves by
  // game code.
  for (BodyNode* n : written) {
    n->seenChange = n->rb->transform().changeCount();
    for (ColliderNode* c : n->solids) c->seenChange = c->collider->transform().changeCount();
  }
}

void WorldImpl::collectContacts() {
  // Gathers this step's contacts into one record per collider pair, stored from the view of the
  // collider with the smaller id. It runs after `steps` has been raised, and a record whose
  // seenStep equals it was touched in this step.
  const uint64_t now = steps;
  auto recordFor = [&](ColliderNode* x, ColliderNode* y, bool trigger) -> ContactRecord& {
    ContactRecord& r = pairs[keyOf(x, y)];
    // The first contact of a pair in this step clears last step's data. `touching` is left as it
    // was, because deliverEvents uses it to tell an enter from a stay.
    if (r.seenStep != now) {
      r.seenStep = now;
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
      // Bullet keeps points that are merely close. Solids count as touching up to 0.02 apart, so a
      // resting contact does not flicker, while triggers need a real overlap.
      if (cp.getDistance() > (trigger ? 0.0f : kContactOffset)) continue;
      ColliderNode* c0 = colliderOf(o0, cp.m_index0);
      ColliderNode* c1 = colliderOf(o1, cp.m_index1);
      if (!c0 || !c1 || c0 == c1) continue;
      bool fresh = false;
      {
        // Must be asked before recordFor, which marks the record as seen and would hide the
        // answer.
        auto it = pairs.find(keyOf(c0, c1));
        fresh = it == pairs.end() || it->second.seenStep != now;
      }
      ContactRecord& r = recordFor(c0, c1, trigger);
      bool zeroIsA = r.a == c0;
      if (fresh) {
        Vector3 v0 = velocityAt(o0, cp.getPositionWorldOnA()), v1 = velocityAt(o1, cp.getPositionWorldOnB());
        // Velocity of b minus velocity of a, taken once from the pair's first point.
        r.relativeVelocityAB = zeroIsA ? v1 - v0 : v0 - v1;
      }
      // Triggers report no points or impulses, so the rest is skipped.
      if (r.trigger) continue;
      Vector3 n = mo(cp.m_normalWorldOnB);  // from body 1 towards body 0
      Vector3 normalOnA = zeroIsA ? n : -n;
      // Sums the normal impulses of all points as the push on a; friction is not included. The
      // push on b is the opposite, which deliverEvents gets by changing the sign.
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
    // moveController finds its contacts by sweeping, and most of them leave no manifold, so its
    // touches are added here. The list lasts until the controller's first move in a later step, so
    // one that stands still keeps its contacts.
    ColliderNode& c = *up;
    if (!c.isController || !c.object) continue;
    for (const ColliderNode::Touch& t : c.touches) {
      ColliderNode* o = t.other;
      if (!o || o == &c) continue;
      auto it = pairs.find(keyOf(&c, o));
      if (it != pairs.end() && it->second.seenStep == now) continue;  // the manifold already had it
      ContactRecord& r = recordFor(&c, o, false);
      ContactPoint pt;
      pt.point = t.point;
      // The sweep's normal points from the surface towards the controller. When the controller is
      // b it is reversed, so that normals in a record point towards a.
      pt.normal = r.a == &c ? t.normal : -t.normal;
      pt.thisCollider = r.a->collider;
      pt.otherCollider = r.b->collider;
      r.pointsOnA.push_back(pt);
    }
  }
}

namespace {

enum class EventKind { Enter, Stay, Exit };

struct PendingEvent {
  EventKind kind;
  PairKey key;
  ContactRecord* record;
};

// These components get no contact hooks and do not make an object a listener.
bool isPhysicsComponent(const Component* c) {
  return dynamic_cast<const Collider*>(c) || dynamic_cast<const Rigidbody*>(c) ||
         dynamic_cast<const ConfigurableJoint*>(c);
}

// The objects that hear about a collider's contacts: its own and its body's.
// Objects with nothing but physics components are left out (cheaply: the
// answer is kept until their component count changes).
int listeningObjects(ColliderNode& n, GameObject* out[2]) {
  GameObject* objs[2] = {&n.collider->gameObject(), n.attachedTo ? &n.attachedTo->gameObject() : nullptr};
  // A collider on the body's own object would otherwise be told twice.
  if (objs[1] == objs[0]) objs[1] = nullptr;
  int count = 0;
  for (int i = 0; i < 2; ++i) {
    GameObject* g = objs[i];
    if (!g || !g->activeInHierarchy() || g->destroyPending()) continue;
    ColliderNode::Listeners& cache = n.listeners[i];
    const auto& comps = g->components();
    if (cache.object != g || cache.components != comps.size()) {
      cache.object = g;
      cache.components = comps.size();
      cache.any = false;
      for (auto& c : comps)
        if (!isPhysicsComponent(c.get())) cache.any = true;
    }
    if (cache.any) out[count++] = g;
  }
  return count;
}

// Calls `hook` on every component of `g`, stopping if the object is freed by a hook.
template <class F>
void eachComponent(GameObject* g, Log& log, F&& hook) {
  // A hook may destroy the object or add and remove components. The token outlives the object and
  // shows when it has gone, and the loop reads the size and the component anew each time. An
  // exception is logged and the next component still gets its call.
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

void WorldImpl::deliverEvents() {
  // Turns the records into hook calls. A new pair gets an enter in its first step and a stay in
  // each following one; in the first step without contact it gets an exit and the record goes. All
  // events are listed before any hook runs.
  const uint64_t now = steps;
  std::vector<PendingEvent> events;
  for (auto& [k, r] : pairs) {
    if (r.dead) continue;
    if (r.seenStep == now) events.push_back({r.touching ? EventKind::Stay : EventKind::Enter, k, &r});
    else if (r.touching) events.push_back({EventKind::Exit, k, &r});
  }
  // Sorted by collider ids, so the hooks run in an order that does not depend on how the container
  // stores the pairs.
  std::sort(events.begin(), events.end(), [](const PendingEvent& x, const PendingEvent& y) {
    if (x.key.a != y.key.a) return x.key.a < y.key.a;
    return x.key.b < y.key.b;
  });
  Log& log = world.log();
  // From here on purgePairs only marks records as dead, because the events hold pointers to them.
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
      // Becomes empty when the collider is destroyed, so a hook that removes it stops the
      // remaining calls for this side.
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
      // Each side sees the other's velocity relative to itself, and the impulse that acted on
      // itself, so b gets both with the sign changed.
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
    // Erasing is allowed again now that the events are done. Pairs not seen in this step have had
    // their exit.
    if (r.dead || r.seenStep != now) {
      it = pairs.erase(it);
    } else {
      r.touching = true;
      ++it;
    }
  }
}

void WorldImpl::step(float dt) {
  // One whole physics step. Nothing happens for a dt of zero or less: no events, and the step
  // count stays as it is.
  if (dt <= 0) return;
  // Must come first, so that Bullet simulates from the poses, moves and joint settings the game
  // has just set.
  syncIn(dt);
  if (substeps > 1) {
    // Bullet's own sub-stepping keeps the forces of this step for all of its
    // parts. Its clock starts from zero each time, and the part is a hair short,
    // so rounding never drops or adds a part.
    parts->world->resetLocalTime();
    dynamics->stepSimulation(dt, substeps, dt / static_cast<float>(substeps) * (1.0f - 1e-6f));
  } else {
    dynamics->stepSimulation(dt, 0, dt);
  }
  for (auto& b : bodies) {
    BodyNode& n = *b;
    if (!n.rb->isKinematic() || !(n.hasMovePos || n.hasMoveRot)) continue;
    // The velocity set in syncIn served the contacts only; here the body is put exactly on its
    // target, so repeated moves do not build up rounding errors.
    Vector3 p = n.hasMovePos ? n.movePos : bodyPosition(n);
    Quaternion q = n.hasMoveRot ? n.moveRot : bodyRotation(n);
    n.body->setWorldTransform(bt(p + q * n.com, q));
    n.body->setInterpolationWorldTransform(n.body->getWorldTransform());
    dynamics->updateSingleAabb(n.body);
  }
  for (auto& j : joints) projectJoint(*j);
  // Raised before the contacts are collected, which use the new number as the mark of this step.
  ++steps;
  writeBack();
  collectContacts();
  // Comes last, so hooks see Transforms that already hold the result of the step.
  deliverEvents();
}

// ---------------------------------------------------------------- queries

namespace {

// Decides what a query may report, in two stages: objectOk drops whole objects early, and
// colliderOk judges the collider that was hit. Layers of colliders on a body can only be checked
// in the second stage.
struct QueryFilter {
  const WorldImpl* impl;
  uint32_t mask;
  bool triggers;
  const ColliderNode* self = nullptr;  // never reported
  // For an object as a whole; compounds are judged per child later.
  bool objectOk(const btCollisionObject* o) const {
    if (BodyNode* b = bodyOf(o)) return b->rb->detectCollisions();
    if (ColliderNode* c = ownOf(o)) return colliderOk(c);
    return false;
  }
  bool colliderOk(const ColliderNode* c) const {
    if (!c || c == self) return false;
    if (c->isTrigger && !triggers) return false;
    if (!(mask & (1u << layerOf(*c)))) return false;
    return true;
  }
};

struct RayCallback : btCollisionWorld::RayResultCallback {
  QueryFilter filter;
  btVector3 from, to;
  bool all = false;
  // closest
  ColliderNode* node = nullptr;
  btVector3 normal;
  // all: nearest per collider
  std::unordered_map<ColliderNode*, std::pair<float, btVector3>> hits;

  RayCallback(QueryFilter f, const btVector3& a, const btVector3& b) : filter(f), from(a), to(b) {}
  // Replaces Bullet's test of groups and masks, since all objects here share the same ones.
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    return filter.objectOk(static_cast<const btCollisionObject*>(proxy->m_clientObject));
  }
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
    int index = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
    // For a compound this field holds the child that was hit, but for a triangle mesh it is the
    // triangle. It is dropped unless the shape is a compound, so a triangle number is not taken
    // for a child.
    if (!r.m_collisionObject->getCollisionShape()->isCompound()) index = -1;
    ColliderNode* c = colliderOf(r.m_collisionObject, index);
    // Returning the old fraction tells Bullet to carry on as if this hit had not happened, so a
    // filtered collider does not hide what lies behind it.
    if (!filter.colliderOk(c)) return m_closestHitFraction;
    btVector3 n = normalInWorldSpace ? r.m_hitNormalLocal
                                     : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    if (all) {
      // The fraction is left alone in this mode, so that farther objects are tested too. A
      // collider hit more than once, such as a mesh, keeps its nearest hit.
      auto it = hits.find(c);
      if (it == hits.end() || r.m_hitFraction < it->second.first) hits[c] = {r.m_hitFraction, n};
      return m_closestHitFraction;
    }
    m_closestHitFraction = r.m_hitFraction;
    m_collisionObject = r.m_collisionObject;
    node = c;
    normal = n;
    return r.m_hitFraction;
  }
};

// Walks the broadphase like Bullet's own ray test, but tests boxes exactly
// (the slab method). Bullet's general convex ray test now and then misses a
// large box such as the ground under a wheel, which the ride's ground rays
// cannot afford. Other shapes go through Bullet's test. A ray that starts
// inside a box does not hit it, as with every other shape.
struct ExactRayCallback : btBroadphaseRayCallback {
  btVector3 from, to;
  btTransform fromT, toT;
  RayCallback& result;

  ExactRayCallback(const btVector3& a, const btVector3& b, RayCallback& r)
      : from(a), to(b), fromT(btQuaternion::getIdentity(), a), toT(btQuaternion::getIdentity(), b), result(r) {
    // The tree walk needs the inverse direction, its signs and the ray's length. A zero component
    // gets a very large inverse in place of a division by zero. The two points must differ;
    // raycast and raycastAll make sure of it.
    btVector3 d = (b - a).normalized();
    m_rayDirectionInverse[0] = d[0] == btScalar(0) ? btScalar(BT_LARGE_FLOAT) : btScalar(1) / d[0];
    m_rayDirectionInverse[1] = d[1] == btScalar(0) ? btScalar(BT_LARGE_FLOAT) : btScalar(1) / d[1];
    m_rayDirectionInverse[2] = d[2] == btScalar(0) ? btScalar(BT_LARGE_FLOAT) : btScalar(1) / d[2];
    m_signs[0] = m_rayDirectionInverse[0] < 0;
    m_signs[1] = m_rayDirectionInverse[1] < 0;
    m_signs[2] = m_rayDirectionInverse[2] < 0;
    m_lambda_max = d.dot(b - a);
  }

  bool process(const btBroadphaseProxy* proxy) override {
    // A hit at the very start cannot be beaten, so the walk ends.
    if (result.m_closestHitFraction == btScalar(0)) return false;
    auto* obj = static_cast<btCollisionObject*>(proxy->m_clientObject);
    if (!result.needsCollision(obj->getBroadphaseHandle())) return true;
    const btCollisionShape* shape = obj->getCollisionShape();
    const btTransform& world = obj->getWorldTransform();
    if (shape->getShapeType() == BOX_SHAPE_PROXYTYPE) {
      box(obj, static_cast<const btBoxShape*>(shape), world, -1);
      return true;
    }
    if (shape->isCompound()) {
      auto* cs = static_cast<const btCompoundShape*>(shape);
      // Only a compound made of boxes alone is tested exactly child by child; with any other shape
      // among them the whole compound goes through Bullet.
      bool allBoxes = true;
      for (int i = 0; i < cs->getNumChildShapes() && allBoxes; ++i)
        allBoxes = cs->getChildShape(i)->getShapeType() == BOX_SHAPE_PROXYTYPE;
      if (allBoxes) {
        for (int i = 0; i < cs->getNumChildShapes(); ++i)
          box(obj, static_cast<const btBoxShape*>(cs->getChildShape(i)), world * cs->getChildTransform(i), i);
        return true;
      }
    }
    btCollisionWorld::rayTestSingle(fromT, toT, obj, shape, world, result);
    return true;
  }

  void box(const btCollisionObject* obj, const btBoxShape* b, const btTransform& world, int child) {
    // In the box's own frame the box becomes three pairs of parallel faces. The ray enters at the
    // latest entry and leaves at the earliest exit, both as fractions of its length, and misses
    // when it would leave before it enters.
    const btVector3 o = world.invXform(from);
    const btVector3 d = world.invXform(to) - o;
    const btVector3 h = b->getHalfExtentsWithMargin();
    btScalar tmin = 0, tmax = 1;
    int axis = -1;
    for (int i = 0; i < 3; ++i) {
      if (std::fabs(d[i]) < btScalar(1e-12)) {
        if (o[i] < -h[i] || o[i] > h[i]) return;
        continue;
      }
      // For a half extent of 1 and a ray from y = 5 to y = -5, o is 5 and d is -10, which gives
      // 0.6 and 0.4. Swapped, the ray enters at 0.4 through the top and leaves at 0.6.
      btScalar t1 = (-h[i] - o[i]) / d[i], t2 = (h[i] - o[i]) / d[i];
      if (t1 > t2) std::swap(t1, t2);
      if (t1 > tmin) {
        tmin = t1;
        axis = i;
      }
      tmax = std::min(tmax, t2);
      if (tmin > tmax) return;
    }
    if (axis < 0 || tmin >= result.m_closestHitFraction) return;  // starts inside, or farther than a hit
    btVector3 n(0, 0, 0);
    // The face that was entered looks against the ray on this axis.
    n[axis] = d[axis] > 0 ? btScalar(-1) : btScalar(1);
    btCollisionWorld::LocalShapeInfo info;
    info.m_shapePart = -1;
    // Passes the child in the field where Bullet's compound test puts it, so addSingleResult finds
    // the collider in the same way for both tests.
    info.m_triangleIndex = child;
    btCollisionWorld::LocalRayResult r(obj, child >= 0 ? &info : nullptr, world.getBasis() * n, tmin);
    result.addSingleResult(r, true);
  }
};

RaycastHit makeHit(ColliderNode* c, const Vector3& origin, const Vector3& dir, float distance, const btVector3& n) {
  RaycastHit h;
  h.point = origin + dir * distance;
  h.normal = mo(n).normalized();
  h.distance = distance;
  h.collider = c->collider;
  h.rigidbody = c->attachedTo;
  return h;
}

}  // namespace

bool WorldImpl::raycast(const Vector3& origin, const Vector3& direction, RaycastHit* hit, float maxDistance,
                        uint32_t mask, QueryTriggers triggers) {
  // Applies pending collider changes, so that a collider added in this frame can be hit.
  // Transforms moved since the last step count only after syncTransforms.
  flush();
  Vector3 dir = direction.normalized();
  // A zero direction has no ray. The test is written so that a distance that is not a number is
  // refused as well.
  if (dir == Vector3{} || !(maxDistance > 0)) return false;
  float len = std::min(maxDistance, kFarAway);
  btVector3 from = bt(origin), to = bt(origin + dir * len);
  RayCallback cb(QueryFilter{this, mask, hitTriggers(triggers)}, from, to);
  ExactRayCallback walk(from, to, cb);
  dynamics->getBroadphase()->rayTest(from, to, walk);
  if (!cb.node) return false;
  // The fraction runs over the shortened ray, so it is multiplied by len and not by maxDistance.
  if (hit) *hit = makeHit(cb.node, origin, dir, cb.m_closestHitFraction * len, cb.normal);
  return true;
}

std::vector<RaycastHit> WorldImpl::raycastAll(const Vector3& origin, const Vector3& direction, float maxDistance,
                                              uint32_t mask, QueryTriggers triggers) {
  flush();
  std::vector<RaycastHit> out;
  Vector3 dir = direction.normalized();
  if (dir == Vector3{} || !(maxDistance > 0)) return out;
  float len = std::min(maxDistance, kFarAway);
  btVector3 from = bt(origin), to = bt(origin + dir * len);
  RayCallback cb(QueryFilter{this, mask, hitTriggers(triggers)}, from, to);
  // Collects one hit per collider, its nearest, and does not stop at the first. The map has no
  // useful order, so the hits are sorted by distance below.
  cb.all = true;
  ExactRayCallback walk(from, to, cb);
  dynamics->getBroadphase()->rayTest(from, to, walk);
  for (auto& [c, h] : cb.hits) out.push_back(makeHit(c, origin, dir, h.first * len, h.second));
  std::sort(out.begin(), out.end(), [](const RaycastHit& a, const RaycastHit& b) {
    return a.distance < b.distance;
  });
  return out;
}

namespace {

struct OverlapCallback : btCollisionWorld::ContactResultCallback {
  QueryFilter filter;
  std::vector<Collider*> found;
  explicit OverlapCallback(QueryFilter f) : filter(f) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    return filter.objectOk(static_cast<const btCollisionObject*>(proxy->m_clientObject));
  }
  btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int index0,
                           const btCollisionObjectWrapper* w1, int, int index1) override {
    // Bullet also reports points that are close but apart; only touching or overlapping counts.
    if (cp.getDistance() > 0) return 0;
    // One side is the probe (no user index); the other is ours.
    int k0 = w0->getCollisionObject()->getUserIndex();
    const btCollisionObjectWrapper* w = k0 == kBodyObject || k0 == kOwnObject ? w0 : w1;
    // The wrapper may hold the child that was hit, whose user pointer names its collider. When it
    // holds the compound itself the pointer is null, and the child is looked up by its index.
    const btCollisionShape* s = w->getCollisionShape();
    ColliderNode* c = static_cast<ColliderNode*>(s->getUserPointer());
    if (!c) c = colliderOf(w->getCollisionObject(), w == w0 ? index0 : index1);
    // A collider can touch the probe at several points but is listed once.
    if (filter.colliderOk(c) && std::find(found.begin(), found.end(), c->collider) == found.end())
      found.push_back(c->collider);
    return 0;
  }
};

// Finds the first hit of a moving convex shape. It serves sphereCast, and moveController with
// `self` set, where the layer matrix and ignored pairs are checked for the moving controller as
// well.
struct SweepCallback : btCollisionWorld::ClosestConvexResultCallback {
  QueryFilter filter;
  const ColliderNode* self = nullptr;  // a controller sweeping itself
  btVector3 direction;
  ColliderNode* node = nullptr;
  SweepCallback(QueryFilter f, const btVector3& a, const btVector3& b)
      : btCollisionWorld::ClosestConvexResultCallback(a, b), filter(f), direction((b - a).normalized()) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    if (self && o == self->object) return false;
    return filter.objectOk(o);
  }
  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorldSpace) override {
    int index = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
    if (!r.m_hitCollisionObject->getCollisionShape()->isCompound()) index = -1;
    ColliderNode* c = colliderOf(r.m_hitCollisionObject, index);
    if (!filter.colliderOk(c) || c == self) return m_closestHitFraction;
    if (self && !filter.impl->collidersInteract(self, c)) return m_closestHitFraction;
    btVector3 n = normalInWorldSpace ? r.m_hitNormalLocal
                                     : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    // Surfaces we are already leaving do not stop us.
    if (n.dot(direction) > -1e-4f) return m_closestHitFraction;
    node = c;
    // The normal is in world space by now, so it is stored that way and passed on with `true`;
    // otherwise the base class would turn it a second time.
    r.m_hitNormalLocal = n;
    return ClosestConvexResultCallback::addSingleResult(r, true);
  }
};

}  // namespace

std::vector<Collider*> WorldImpl::overlapSphere(const Vector3& c, float r, uint32_t mask, QueryTriggers triggers) {
  flush();
  btSphereShape sphere(std::max(r, 1e-4f));
  btCollisionObject probe;
  probe.setCollisionShape(&sphere);
  probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), bt(c)));
  OverlapCallback cb(QueryFilter{this, mask, hitTriggers(triggers)});
  // The probe is tested against the world without being added to it, so it creates no pairs and no
  // events.
  dynamics->contactTest(&probe, cb);
  return cb.found;
}

bool WorldImpl::sphereCast(const Vector3& origin, float radius, const Vector3& direction, RaycastHit& hit,
                           float maxDistance, uint32_t mask, QueryTriggers triggers) {
  flush();
  Vector3 dir = direction.normalized();
  if (dir == Vector3{} || !(maxDistance > 0)) return false;
  float len = std::min(maxDistance, kFarAway);
  btSphereShape sphere(std::max(radius, 1e-4f));
  btVector3 from = bt(origin), to = bt(origin + dir * len);
  SweepCallback cb(QueryFilter{this, mask, hitTriggers(triggers)}, from, to);
  dynamics->convexSweepTest(&sphere, btTransform(btQuaternion::getIdentity(), from),
                            btTransform(btQuaternion::getIdentity(), to), cb);
  if (!cb.node) return false;
  hit.point = mo(cb.m_hitPointWorld);
  hit.normal = mo(cb.m_hitNormalWorld).normalized();
  // How far the centre of the sphere travels before it touches; hit.point lies on the surface it
  // meets and not on that path.
  hit.distance = cb.m_closestHitFraction * len;
  hit.collider = cb.node->collider;
  hit.rigidbody = cb.node->attachedTo;
  return true;
}

// ---------------------------------------------------------------- controllers

uint32_t WorldImpl::moveController(ColliderNode& n, CharacterController& cc, const Vector3& motion) {
  // Moves a controller by sweeps and not by the solver: up by the step height, sideways, then down
  // again by the same height plus the fall. The touches are kept for collectContacts, and the
  // flags tell what was met below, at the sides and above.
  flush();
  // A controller that is not in the simulation moves freely and reports nothing.
  if (!n.object || !n.shape) {
    cc.transform().setPosition(cc.transform().position() + motion);
    return CollisionNone;
  }
  // Several moves within one step add to the same list; the first move after a step starts a new
  // one.
  if (n.touchStep != steps) {
    n.touches.clear();
    n.touchStep = steps;
  }
  const btConvexShape* shape = static_cast<const btConvexShape*>(n.shape);
  const float skin = std::max(cc.skinWidth(), 0.001f);
  // A surface can be stood on when the upward part of its normal reaches this value: for a limit
  // of 45 degrees that is about 0.707.
  const float cosSlope = std::cos(clamp(cc.slopeLimit(), 0.0f, 90.0f) * kDeg2Rad);
  const int layer = layerOf(n);
  uint32_t mask = 0;
  for (int b = 0; b < 32; ++b)
    if (layerMatrix[layer] & (1u << b)) mask |= 1u << b;
  // Triggers are left out, so they do not stop the controller.
  QueryFilter filter{this, mask, false};
  uint32_t flags = CollisionNone;

  struct Hit {
    bool hit = false;
    float distance = 0;
    Vector3 normal, point;
    ColliderNode* other = nullptr;
  };
  auto sweep = [&](const Vector3& from, const Vector3& dir, float dist) {
    Hit h;
    if (dist <= 0) return h;
    btVector3 a = bt(from), b = bt(from + dir * dist);
    SweepCallback cb(filter, a, b);
    cb.self = &n;
    dynamics->convexSweepTest(shape, btTransform(btQuaternion::getIdentity(), a),
                              btTransform(btQuaternion::getIdentity(), b), cb, 0);
    if (cb.node) {
      h.hit = true;
      h.distance = cb.m_closestHitFraction * dist;
      h.normal = mo(cb.m_hitNormalWorld).normalized();
      h.point = mo(cb.m_hitPointWorld);
      h.other = cb.node;
    }
    return h;
  };
  auto touch = [&](const Hit& h) {
    // One entry per collider, with the point and normal of the first touch.
    for (auto& t : n.touches)
      if (t.other == h.other) return;
    n.touches.push_back({h.other, h.point, h.normal});
  };
  auto classify = [&](const Vector3& normal) {
    // With a limit of 45 degrees, a normal with y 0.8 is ground and one with 0.5 is a side. The
    // second condition keeps upright walls from counting as ground when the limit is 90 degrees.
    if (normal.y >= cosSlope - 1e-4f && normal.y > 0.01f) return static_cast<uint32_t>(CollisionBelow);
    if (normal.y < -0.7f) return static_cast<uint32_t>(CollisionAbove);
    return static_cast<uint32_t>(CollisionSides);
  };
  // Moves along `m`, sliding along what it meets; horizontal moves slide along
  // steep surfaces without climbing them.
  auto slide = [&](Vector3 pos, Vector3 m, bool horizontal) {
    // Each pass uses up the way to the next obstacle and turns the rest along it. Four passes are
    // enough for corners; what is left after that is dropped.
    for (int iter = 0; iter < 4; ++iter) {
      float dist = m.magnitude();
      if (dist < 1e-6f) break;
      Vector3 dir = m / dist;
      // Looks ahead by the skin as well and then stops short by the same amount, so the controller
      // keeps a small gap and the next sweep does not start in contact.
      Hit h = sweep(pos, dir, dist + skin);
      if (!h.hit) {
        pos += m;
        break;
      }
      float travel = std::max(0.0f, h.distance - skin);
      pos += dir * travel;
      uint32_t kind = classify(h.normal);
      flags |= kind;
      touch(h);
      Vector3 rest = m - dir * travel;
      Vector3 plane = h.normal;
      if (horizontal && kind != CollisionBelow) {
        // On a steep slope the upward part of the normal would lift the controller. With a
        // flattened normal the slope acts like an upright wall.
        plane.y = 0;
        plane = plane.normalized();
        if (plane == Vector3{}) break;
      }
      // Takes away the part that points into the surface. A rest of (1, 0, 1) against a wall with
      // normal (-1, 0, 0) leaves (0, 0, 1), a slide along the wall.
      rest -= plane * Vector3::dot(rest, plane);
      if (horizontal) rest.y = 0;
      m = rest;
    }
    return pos;
  };

  Vector3 start = cc.transform().position() + cc.center();
  Vector3 pos = start;
  Vector3 horizontal{motion.x, 0, motion.z};
  float vertical = motion.y;
  float up = 0;
  // Lifts the controller over low steps before it moves sideways, and by less under a low ceiling.
  // Without sideways motion there is no lift.
  if (horizontal.sqrMagnitude() > 1e-12f && cc.stepOffset() > 0) {
    Hit h = sweep(pos, Vector3::up(), cc.stepOffset() + skin);
    up = h.hit ? std::max(0.0f, h.distance - skin) : cc.stepOffset();
    pos.y += up;
  }
  pos = slide(pos, horizontal, true);
  if (vertical > 0) pos = slide(pos, {0, vertical, 0}, false);
  // The lift is undone together with the fall. With a step height of 0.3 and a ledge 0.2 high, the
  // way down ends after 0.1, and the controller stands 0.2 higher than before.
  float down = up + (vertical < 0 ? -vertical : 0);
  if (down > 0) {
    Hit h = sweep(pos, Vector3::down(), down + skin);
    if (h.hit) {
      float travel = std::max(0.0f, h.distance - skin);
      pos.y -= travel;
      uint32_t kind = classify(h.normal);
      if (kind != CollisionBelow && up > 0) {
        // Perched on the edge of a step: fine if what lies under the middle
        // can be stood on (a steep slope cannot).
        float reach = cc.height() * 0.5f + up + cc.stepOffset() + skin;
        btVector3 from = bt(pos), to = bt(pos + Vector3::down() * reach);
        // The controller itself is left out, since the ray starts at its centre.
        RayCallback ray(QueryFilter{this, mask, false, &n}, from, to);
        dynamics->rayTest(from, to, ray);
        if (ray.node && ray.normal.normalized().y() >= cosSlope - 1e-4f) kind = CollisionBelow;
      }
      flags |= kind;
      touch(h);
      if (kind != CollisionBelow && vertical < 0) {
        // Too steep to stand on: slide down along it.
        Vector3 rest{0, -(down - travel), 0};
        // Only the part of the unused fall that runs along the slope is left, so the controller
        // slides down at the speed its slope allows.
        rest -= h.normal * Vector3::dot(rest, h.normal);
        pos = slide(pos, rest, false);
      }
    } else {
      pos.y -= down;
    }
  }
  Vector3 delta = pos - start;
  cc.transform().setPosition(cc.transform().position() + delta);
  // Moves the collision object at once, so queries and other controllers in the same step meet the
  // new place. It also notes the Transform's count, so syncIn does not treat this as another move.
  placeOwnObject(n);
  return flags;
}

}  // namespace physics_detail

// ---------------------------------------------------------------- PhysicsWorld

using physics_detail::WorldImpl;

PhysicsWorld::PhysicsWorld(World& world) : world_(world), impl_(std::make_unique<WorldImpl>(world, *this)) {
  // The hook calls into impl_, so the destructor has to remove it before impl_ goes.
  // autoSimulation is checked each time, which lets the game switch to calling step() itself.
  hookId_ = world.addPhaseHook(Phase::FixedStep, 0, [this] {
    if (impl_->autoSimulation) impl_->step(world_.time().fixedDeltaTime());
  });
  installPhysicsAssetLoaders(world);
}

void installPhysicsAssetLoaders(World& world) {
  Assets& assets = world.assets();
  // The two loaders are registered together, so finding the first means both are there, and a
  // second call does nothing.
  if (assets.hasLoader(std::type_index(typeid(PhysicsMaterial)))) return;
  assets.registerLoader<PhysicsMaterial>([&world](const std::string& name) {
    return PhysicsMaterial::loadFromContent(world.content().dir(), name);
  });
  assets.registerLoader<TriangleMesh>([&world](const std::string& name) {
    return TriangleMesh::loadFromContent(world.content().dir(), name);
  });
}

PhysicsWorld::~PhysicsWorld() {
  world_.removePhaseHook(hookId_);
  impl_.reset();
}

Vector3 PhysicsWorld::gravity() const { return impl_->gravity; }
void PhysicsWorld::setGravity(const Vector3& g) {
  // Bodies do not follow the world's gravity by themselves, so each one that uses gravity gets the
  // new value. Sleeping bodies are woken, because a changed gravity may set them moving.
  impl_->gravity = g;
  impl_->dynamics->setGravity(physics_detail::bt(g));
  for (auto& b : impl_->bodies) {
    if (b->rb->useGravity() && !b->rb->isKinematic()) b->body->setGravity(physics_detail::bt(g));
    b->body->activate();
  }
}
int PhysicsWorld::defaultSolverIterations() const { return impl_->solverIterations; }
void PhysicsWorld::setDefaultSolverIterations(int n) { impl_->solverIterations = std::max(1, n); }
bool PhysicsWorld::queriesHitTriggers() const { return impl_->queriesHitTriggers; }
void PhysicsWorld::setQueriesHitTriggers(bool on) { impl_->queriesHitTriggers = on; }
float PhysicsWorld::staticSlipSpeed() const { return impl_->staticSlipSpeed; }
void PhysicsWorld::setStaticSlipSpeed(float v) { impl_->staticSlipSpeed = std::max(0.0f, v); }
bool PhysicsWorld::autoSimulation() const { return impl_->autoSimulation; }
int PhysicsWorld::substeps() const { return impl_->substeps; }
void PhysicsWorld::setSubsteps(int n) {
  // Keeps at least one part and at most sixteen per step.
  impl_->substeps = std::clamp(n, 1, 16);
  // Soft limits and spring caps depend on Bullet's step length.
  for (auto& j : impl_->joints) j->paramsDirty = true;
}
void PhysicsWorld::setAutoSimulation(bool on) { impl_->autoSimulation = on; }

bool PhysicsWorld::raycast(const Vector3& origin, const Vector3& direction, RaycastHit& hit, float maxDistance,
                           uint32_t layerMask, QueryTriggers triggers) {
  return impl_->raycast(origin, direction, &hit, maxDistance, layerMask, triggers);
}
bool PhysicsWorld::raycast(const Vector3& origin, const Vector3& direction, float maxDistance, uint32_t layerMask,
                           QueryTriggers triggers) {
  return impl_->raycast(origin, direction, nullptr, maxDistance, layerMask, triggers);
}
std::vector<RaycastHit> PhysicsWorld::raycastAll(const Vector3& origin, const Vector3& direction, float maxDistance,
                                                 uint32_t layerMask, QueryTriggers triggers) {
  return impl_->raycastAll(origin, direction, maxDistance, layerMask, triggers);
}
std::vector<Collider*> PhysicsWorld::overlapSphere(const Vector3& center, float radius, uint32_t layerMask,
                                                   QueryTriggers triggers) {
  return impl_->overlapSphere(center, radius, layerMask, triggers);
}
bool PhysicsWorld::sphereCast(const Vector3& origin, float radius, const Vector3& direction, RaycastHit& hit,
                              float maxDistance, uint32_t layerMask, QueryTriggers triggers) {
  return impl_->sphereCast(origin, radius, direction, hit, maxDistance, layerMask, triggers);
}

void PhysicsWorld::ignoreCollision(Collider* a, Collider* b, bool ignore) {
  // A collider cannot be ignored against itself. The pair is stored by component, so either one
  // may still be outside the simulation.
  if (!a || !b || a == b) return;
  auto key = physics_detail::keyOf(a, b);
  if (ignore) impl_->ignored.insert(key);
  else impl_->ignored.erase(key);
  for (Collider* c : {a, b})
    if (c->node()) {
      // Ending an ignored pair does not clear the flag, since the collider may have others; a flag
      // left set costs only a lookup.
      if (ignore) c->node()->hasIgnores = true;
      impl_->refreshPairs(c->node());
    }
}

bool PhysicsWorld::getIgnoreCollision(Collider* a, Collider* b) const {
  return a && b && impl_->ignored.count(physics_detail::keyOf(a, b));
}

void PhysicsWorld::ignoreLayerCollision(int layerA, int layerB, bool ignore) {
  // Layers are taken modulo 32, as in layerOf, so the shifts below stay within the mask.
  layerA &= 31;
  layerB &= 31;
  uint32_t* m = impl_->layerMatrix;
  if (ignore) {
    // Both directions change together, because collidersInteract reads the row of just one of the
    // two layers.
    m[layerA] &= ~(1u << layerB);
    m[layerB] &= ~(1u << layerA);
  } else {
    m[layerA] |= 1u << layerB;
    m[layerB] |= 1u << layerA;
  }
  // Pairs already found were filtered with the old matrix.
  for (auto& c : impl_->colliders)
    if (physics_detail::layerOf(*c) == layerA || physics_detail::layerOf(*c) == layerB) impl_->refreshPairs(c.get());
}

bool PhysicsWorld::getIgnoreLayerCollision(int layerA, int layerB) const {
  return !(impl_->layerMatrix[layerA & 31] & (1u << (layerB & 31)));
}

void PhysicsWorld::step(float dt) { impl_->step(dt); }

// Lets queries see Transforms that moved since the last step without simulating. Bodies jump to
// their new pose and wake; collider changes are applied first, so that shapes and places agree.
void PhysicsWorld::syncTransforms() {
  impl_->flush();
  for (auto& b : impl_->bodies) {
    Transform& t = b->rb->transform();
    if (t.changeCount() != b->seenChange) {
      impl_->teleportBody(*b, t.position(), t.rotation());
      // Without this the next syncIn would see the same move again and teleport the body a second
      // time.
      b->seenChange = t.changeCount();
    }
  }
  for (auto& c : impl_->colliders)
    if (c->object && !c->body && c->collider->transform().changeCount() != c->seenChange) impl_->placeOwnObject(*c);
}

size_t PhysicsWorld::bodyCount() const { return impl_->bodies.size(); }
// Counts the colliders that take part in the simulation; those left out for a bad mesh, or still
// waiting for a flush, are not included.
size_t PhysicsWorld::colliderCount() const {
  size_t n = 0;
  for (auto& c : impl_->colliders)
    if (c->object || c->body) ++n;
  return n;
}
// A joint that waits for one of its bodies has no constraint and is not counted.
size_t PhysicsWorld::jointCount() const {
  size_t n = 0;
  for (auto& j : impl_->joints)
    if (j->constraint) ++n;
  return n;
}
uint64_t PhysicsWorld::stepCount() const { return impl_->steps; }

}  // namespace moto
