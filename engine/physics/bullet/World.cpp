// The physics world: set-up and teardown, the fixed step, and PhysicsWorld's
// public face.
#include "engine/physics/bullet/BulletParts.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/scene/ContentLibrary.h"

#include <cmath>
#include <cstdio>

namespace moto {
namespace physics_detail {

// Keeps the result within 0 to 31, fit for a bit shift or a row of layerMatrix; layer 33 counts as
// 1.
int layerOf(const ColliderNode& n) { return n.collider->gameObject().layer() & 31; }

WorldImpl& implOf(Component& c) { return c.world().get<PhysicsWorld>().impl(); }

// ---------------------------------------------------------------- world

WorldImpl::WorldImpl(World& w, PhysicsWorld& o) : world(w), owner(o), parts(std::make_unique<BulletParts>()) {
  // Every layer meets every other until ignoreLayerCollision clears bits.
  for (auto& row : layerMatrix) row = 0xFFFFFFFFu;
  // The world keeps pointers to these other parts, so it has to be destroyed before them.
  parts->world = std::make_unique<MotoDynamicsWorld>(*this, &parts->dispatcher, &parts->broadphase, &parts->solver, &parts->config);
  dynamics = parts->world.get();
  parts->filter.impl = this;
  parts->broadphase.getOverlappingPairCache()->setOverlapFilterCallback(&parts->filter);
  dynamics->setGravity(physics_detail::bt(gravity));
  // Bullet now refreshes the boxes of active objects only. Code that moves a sleeping or static
  // object must update its box itself.
  dynamics->setForceUpdateAllAabbs(false);
  btContactSolverInfo& info = dynamics->getSolverInfo();
  info.m_numIterations = solverIterations;
  info.m_solverMode |= SOLVER_USE_2_FRICTION_DIRECTIONS;
  // Contacts closing slower than 1 m/s do not bounce, which lets resting things settle.
  info.m_restitutionVelocityThreshold = 1.0f;
  // Process-wide hooks of Bullet's compound algorithms; they read everything
  // they need from the shapes' records, so every world can share them.
  gCompoundChildShapePairCallback = &childShapesInteract;
  gCompoundCompoundChildShapePairCallback = &childShapesInteract;
}

// The order follows who points to whom: constraints refer to bodies, bodies and collision objects
// to shapes, and mesh shapes to their arrays. Components may outlive this object, so their back
// pointers are cleared on the way.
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
  // A second pass, because the compounds deleted above held pointers to these shapes.
  for (auto& c : colliders) {
    delete c->shape;
    delete c->meshArrays;
  }
  colliders.clear();
  // Goes last among the Bullet objects, once everything has been removed from it, and while the
  // dispatcher and broadphase it uses still exist.
  parts->world.reset();
}


// ---------------------------------------------------------------- the step

void WorldImpl::syncIn(float dt) {
  // Pending changes are built first, then bodies are posed, then colliders without a body, and
  // joints come last, when all they connect is in place.
  flush();
  if (bodiesNeedSort) {
    // Depth is the number of ancestors: 0 for a root, 2 for a grandchild. Parents must come first
    // so that writeBack places a child after its parent; the other way round, the parent's write
    // would drag the child off its pose.
    for (auto& b : bodies) {
      int depth = 0;
      for (Transform* t = b->rb->transform().parent(); t; t = t->parent()) ++depth;
      b->depth = depth;
    }
    std::stable_sort(bodies.begin(), bodies.end(), [](const auto& a, const auto& b) { return a->depth < b->depth; });
    // slot mirrors the index in the list, so it is renumbered whenever the order changes.
    for (size_t i = 0; i < bodies.size(); ++i) bodies[i]->slot = i;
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
    // A count that differs from the one last seen means someone else wrote the transform since.
    bool moved = t.changeCount() != n.seenChange;
    if (moved)
      for (ColliderNode* c : n.solids)
        if (!(absVec(c->collider->transform().lossyScale()) == c->builtScale)) colliderChanged(c);
    // Flushed inside the loop, so that this body's shape is rebuilt from up-to-date collider
    // shapes.
    if (collidersDirty) flush();
    if (n.shapeDirty) rebuildBodyShape(n);
    if (rb.isKinematic()) {
      if (n.hasMovePos || n.hasMoveRot) {
        // It travels to the target during the step, at the speed that takes it
        // there, pushing what is in the way; it arrives when the step ends.
        Vector3 p = n.hasMovePos ? n.movePos : bodyPosition(n);
        Quaternion q = n.hasMoveRot ? n.moveRot : bodyRotation(n);
        // Bullet places a body by its centre of mass, not by the transform's origin. With p at y
        // 1, no rotation and com at y 0.5, the target is y 1.5.
        btTransform target = bt(p + q * n.com, q);
        btVector3 v, w;
        // Distance over time: 0.1 m in a step of 0.02 s gives 5 m/s.
        btTransformUtil::calculateVelocity(n.body->getWorldTransform(), target, dt, v, w);
        n.body->setLinearVelocity(v);
        n.body->setAngularVelocity(w);
        n.body->setInterpolationWorldTransform(n.body->getWorldTransform());
      } else if (moved) {
        // Writing the transform directly is a jump, without the travel of a requested move. When
        // both happen, the requested move wins.
        teleportBody(n, t.position(), t.rotation());
        n.seenChange = t.changeCount();
      }
    } else {
      if (n.hasMovePos || n.hasMoveRot) {
        // A dynamic body jumps to its target at once. Whichever half was not requested is taken
        // from the transform.
        teleportBody(n, n.hasMovePos ? n.movePos : t.position(), n.hasMoveRot ? n.moveRot : t.rotation());
      } else if (moved) {
        teleportBody(n, t.position(), t.rotation());
      }
      n.seenChange = t.changeCount();
      if (n.body->isActive()) {
        // Exponential decay never reverses the motion, however large the drag. Drag 0.5 over 0.02
        // s multiplies the speed by exp(-0.01), about 0.99.
        float ld = rb.drag(), ad = rb.angularDrag();
        if (ld > 0) n.body->setLinearVelocity(n.body->getLinearVelocity() * std::exp(-ld * dt));
        if (ad > 0) n.body->setAngularVelocity(n.body->getAngularVelocity() * std::exp(-ad * dt));
      }
    }
    // After the body has its pose for this step, and whether it moved or not.
    for (ColliderNode* c : n.triggers)
      if (c->object) placeOwnObject(*c);
  }
  for (auto& up : colliders) {
    ColliderNode& c = *up;
    // Colliders without a body: fixed scenery and controllers. A controller ignores its
    // transform's scale.
    if (c.object && !c.body && c.collider->transform().changeCount() != c.seenChange) {
      Vector3 scale = c.isController ? Vector3{1, 1, 1} : absVec(c.collider->transform().lossyScale());
      if (!(scale == c.builtScale)) {
        // A new scale needs more than a new place, so placing is skipped; the flush after the loop
        // takes care of whatever this marks dirty.
        colliderChanged(&c);
        continue;
      }
      placeOwnObject(c);
    }
  }
  if (collidersDirty) flush();
  if (jointsDirty) {
    // Cleared before the loop, so a joint that raises it again while being resolved gets another
    // try next step.
    jointsDirty = false;
    for (auto& j : joints)
      if (!j->inSimulation || j->needsRebuild) resolveJoint(*j);
  }
  for (auto& jp : joints) {
    JointNode& j = *jp;
    if (!j.constraint) continue;
    if (j.captureRest || j.anchorDirty) applyJointFrames(j);
    if (j.paramsDirty) applyJointParams(j);
    if (j.perStep) jointStep(j);
  }
  int iters = solverIterations;
  // Copied on every step, which is how setDefaultSolverIterations takes effect on a running world.
  dynamics->getSolverInfo().m_numIterations = iters;
}

void WorldImpl::writeBack() {
  std::vector<BodyNode*> written;
  for (auto& up : bodies) {
    BodyNode& n = *up;
    bool kinematicMove = n.hasMovePos || n.hasMoveRot;
    // The requests end here. step() still needs them to put kinematic bodies on target, so this
    // must run after that.
    n.hasMovePos = n.hasMoveRot = false;
    // A kinematic body without a request follows its transform, and a sleeping body has not moved;
    // neither is written.
    if (n.rb->isKinematic() ? !kinematicMove : !n.body->isActive()) continue;
    Vector3 p = bodyPosition(n);
    Quaternion q = bodyRotation(n);
    n.rb->transform().setPositionAndRotation(p, q);
    written.push_back(&n);
  }
  // A separate pass, because writing one transform may touch the counts of others below it.
  // Without this, the next syncIn would take these writes for moves by game code and teleport the
  // bodies.
  for (BodyNode* n : written) {
    n->seenChange = n->rb->transform().changeCount();
    for (ColliderNode* c : n->solids) c->seenChange = c->collider->transform().changeCount();
  }
}


void WorldImpl::step(float dt) {
  // A zero or negative step does nothing at all and is not counted.
  if (dt <= 0) return;
  syncIn(dt);
  if (substeps > 1) {
    // Bullet's own sub-stepping keeps the forces of this step for all of its
    // parts. Its clock starts from zero each time, and the part is a hair short,
    // so rounding never drops or adds a part.
    parts->world->resetLocalTime();
    // For 0.02 s in 4 parts, each part is a shade under 0.005 s, so four whole parts fit.
    dynamics->stepSimulation(dt, substeps, dt / static_cast<float>(substeps) * (1.0f - 1e-6f));
  } else {
    // With 0 as the limit, Bullet takes exactly one step of length dt.
    dynamics->stepSimulation(dt, 0, dt);
  }
  for (auto& b : bodies) {
    BodyNode& n = *b;
    if (!n.rb->isKinematic() || !(n.hasMovePos || n.hasMoveRot)) continue;
    Vector3 p = n.hasMovePos ? n.movePos : bodyPosition(n);
    Quaternion q = n.hasMoveRot ? n.moveRot : bodyRotation(n);
    // Puts the body exactly on its target, free of the rounding left by moving it by velocity. Its
    // box is then refreshed by hand to match.
    n.body->setWorldTransform(bt(p + q * n.com, q));
    n.body->setInterpolationWorldTransform(n.body->getWorldTransform());
    dynamics->updateSingleAabb(n.body);
  }
  // Before the runaway check and writeBack, so that any pose it corrects is checked and written
  // too.
  for (auto& j : joints) projectJoint(*j);
  ++steps;
  // Must come before writeBack, which would copy a broken pose into the transforms. Dealing with
  // the bodies waits until the end, since it may destroy objects the calls between still walk
  // over.
  std::vector<Runaway> caught = findRunaways();
  writeBack();
  collectContacts();
  deliverEvents();
  if (!caught.empty()) handleRunaways(caught);
}

float WorldImpl::floorHeight() {
  if (floorFixed) return floor;
  // The result is kept until the number of colliders changes.
  if (floorFromColliders == colliders.size()) return floor;
  // Set before the loop, because the loop may overwrite it to ask for another try.
  floorFromColliders = colliders.size();
  float lowest = INFINITY;
  for (auto& c : colliders) {
    // Only fixed, solid colliders define the ground.
    if (c->body || c->isTrigger || c->isController) continue;
    if (!c->object || !c->shape) {
      floorFromColliders = ~size_t(0);  // not built yet: work it out again after the next step
      continue;
    }
    btVector3 mn, mx;
    c->shape->getAabb(c->object->getWorldTransform(), mn, mx);
    // An infinite plane's box reaches far below everything: its height is where it stands.
    float y = mn.y() < -1e6f ? c->object->getWorldTransform().getOrigin().y() : mn.y();
    lowest = std::min(lowest, y);
  }
  // A lowest collider bottom at y -5 puts the floor at -105. With no usable collider, lowest stays
  // infinite and the floor is -1000.
  floor = std::isfinite(lowest) ? lowest - 100.0f : -1000.0f;
  return floor;
}

std::vector<WorldImpl::Runaway> WorldImpl::findRunaways() {
  std::vector<Runaway> caught;
  const float floorY = floorHeight();
  auto finite = [](const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); };
  auto text = [](float v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.1f", static_cast<double>(v));
    return std::string(b);
  };
  for (auto& up : bodies) {
    BodyNode& n = *up;
    // Kinematic bodies go where game code sends them, so they are not judged.
    if (n.rb->isKinematic()) continue;
    const Vector3 p = bodyPosition(n);
    const Vector3 v = mo(n.body->getLinearVelocity());
    std::string why;
    // The number checks come first because any comparison with NaN is false, so a broken pose
    // would slip past the floor and speed tests. The magnitude is checked as well: finite
    // components can still overflow when squared.
    if (!finite(p)) why = "its position is no longer a number";
    else if (!finite(v) || !std::isfinite(v.magnitude())) why = "its speed is no longer a number";
    else if (p.y < floorY) why = "it fell below the world (y " + text(p.y) + ", under " + text(floorY) + ")";
    else if (v.magnitude() > maxSpeed)
      why = "it ran away at " + text(v.magnitude()) + " m/s (over " + text(maxSpeed) + ")";
    if (why.empty()) continue;
    // Back where the last step left it, at rest: a bad pose never reaches the
    // transforms, and whatever deals with it starts from there.
    const Vector3 tp = n.rb->transform().position();
    // writeBack has not run yet, so the transform does not hold the bad pose.
    const Quaternion tq = n.rb->transform().rotation();
    n.body->setWorldTransform(bt(tp + tq * n.com, tq));
    n.body->setInterpolationWorldTransform(n.body->getWorldTransform());
    n.body->setLinearVelocity(btVector3(0, 0, 0));
    n.body->setAngularVelocity(btVector3(0, 0, 0));
    n.body->clearForces();
    caught.push_back({n.rb, std::move(why)});
  }
  return caught;
}

void WorldImpl::handleRunaways(std::vector<Runaway>& caught) {
  for (Runaway& r : caught) {
    // A contact hook may have destroyed it meanwhile.
    bool alive = false;
    // Only the pointer is compared. r.rb must not be followed until it is found in the list, as it
    // may already be gone.
    for (auto& b : bodies) alive |= b->rb == r.rb;
    if (!alive) continue;
    // A handler returning true has dealt with the body. With no handler, or on false, the object
    // is logged and removed.
    if (runawayHandler && runawayHandler(*r.rb, r.why)) continue;
    GameObject& g = r.rb->gameObject();
    world.log().error("Physics: '" + g.path() + "' " + r.why + ": removed");
    g.setActive(false);
    world.destroy(&g);
  }
}


}  // namespace physics_detail

// ---------------------------------------------------------------- PhysicsWorld

using physics_detail::WorldImpl;

PhysicsWorld::PhysicsWorld(World& world) : world_(world), impl_(std::make_unique<WorldImpl>(world, *this)) {
  // The hook captures this, so the destructor has to take it out. With autoSimulation off it does
  // nothing, and time only advances through calls to step().
  hookId_ = world.addPhaseHook(Phase::PhysicsStep, "PhysicsWorld", [this] {
    if (impl_->autoSimulation) impl_->step(world_.time().fixedDeltaTime());
  });
  installPhysicsAssetLoaders(world);
}

void installPhysicsAssetLoaders(World& world) {
  Assets& assets = world.assets();
  // The material loader stands for both: they are always registered together, so a second call
  // changes nothing.
  if (assets.hasLoader(std::type_index(typeid(PhysicsMaterial)))) return;
  // The content directory is looked up when an asset is loaded, not now. The world is captured by
  // reference and must outlive the loader.
  assets.registerLoader<PhysicsMaterial>([&world](const std::string& name) {
    return PhysicsMaterial::loadFromContent(world.content().dir(), name);
  });
  assets.registerLoader<TriangleMesh>([&world](const std::string& name) {
    return TriangleMesh::loadFromContent(world.content().dir(), name);
  });
}

PhysicsWorld::~PhysicsWorld() {
  // First, so that no phase can call into the implementation once it is freed.
  world_.removePhaseHook(hookId_);
  impl_.reset();
}

Vector3 PhysicsWorld::gravity() const { return impl_->gravity; }
void PhysicsWorld::setGravity(const Vector3& g) {
  impl_->gravity = g;
  impl_->dynamics->setGravity(physics_detail::bt(g));
  // Bullet hands new gravity only to bodies that are awake. Here it goes to each dynamic body that
  // uses gravity, and all are woken, so that sleepers respond as well.
  for (auto& b : impl_->bodies) {
    if (b->rb->useGravity() && !b->rb->isKinematic()) b->body->setGravity(physics_detail::bt(g));
    b->body->activate();
  }
}
void PhysicsWorld::setRunawayHandler(RunawayHandler handler) { impl_->runawayHandler = std::move(handler); }
float PhysicsWorld::floorHeight() { return impl_->floorHeight(); }
void PhysicsWorld::setFloorHeight(float y) {
  // From now on floorHeight() returns y and no longer looks at the colliders.
  impl_->floorFixed = true;
  impl_->floor = y;
}
float PhysicsWorld::maxSpeed() const { return impl_->maxSpeed; }
void PhysicsWorld::setMaxSpeed(float metresPerSecond) { impl_->maxSpeed = metresPerSecond; }

int PhysicsWorld::defaultSolverIterations() const { return impl_->solverIterations; }
// At least one iteration; the next step picks it up.
void PhysicsWorld::setDefaultSolverIterations(int n) { impl_->solverIterations = std::max(1, n); }
bool PhysicsWorld::queriesHitTriggers() const { return impl_->queriesHitTriggers; }
void PhysicsWorld::setQueriesHitTriggers(bool on) { impl_->queriesHitTriggers = on; }
float PhysicsWorld::staticSlipSpeed() const { return impl_->staticSlipSpeed; }
void PhysicsWorld::setStaticSlipSpeed(float v) { impl_->staticSlipSpeed = std::max(0.0f, v); }
bool PhysicsWorld::autoSimulation() const { return impl_->autoSimulation; }
int PhysicsWorld::substeps() const { return impl_->substeps; }
void PhysicsWorld::setSubsteps(int n) {
  // A value of 1 makes step() take a single plain step.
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
  // No hit record: the caller only wants a yes or no.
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
  if (!a || !b || a == b) return;
  // Recorded even for a collider that has no node yet; the loop below only updates those that have
  // one.
  impl_->setIgnored(a, b, ignore);
  for (Collider* c : {a, b})
    if (c->node()) {
      // Not cleared when a pair is allowed again, so it means there may be ignored pairs; the
      // ignored set has the answer.
      if (ignore) c->node()->hasIgnores = true;
      // Pairs the broadphase already holds were let through under the old rule.
      impl_->refreshPairs(c->node());
    }
}

bool PhysicsWorld::getIgnoreCollision(Collider* a, Collider* b) const {
  return a && b && impl_->ignored.count(physics_detail::keyOf(a, b));
}

void PhysicsWorld::ignoreLayerCollision(int layerA, int layerB, bool ignore) {
  layerA &= 31;
  layerB &= 31;
  uint32_t* m = impl_->layerMatrix;
  if (ignore) {
    // Both rows are written to keep the matrix symmetric: ignoring 2 and 5 clears bit 5 in row 2
    // and bit 2 in row 5.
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
  // One row is enough, as both always change together.
  return !(impl_->layerMatrix[layerA & 31] & (1u << (layerB & 31)));
}

void PhysicsWorld::step(float dt) { impl_->step(dt); }

void PhysicsWorld::syncTransforms() {
  // Lets queries see transforms moved since the last step without advancing time. Changes still
  // waiting are built first, so there are objects to place.
  impl_->flush();
  for (auto& b : impl_->bodies) {
    Transform& t = b->rb->transform();
    if (t.changeCount() != b->seenChange) {
      impl_->teleportBody(*b, t.position(), t.rotation());
      // Marks the move as handled, so the next syncIn does not teleport the body again.
      b->seenChange = t.changeCount();
    }
  }
  for (auto& c : impl_->colliders)
    if (c->object && !c->body && c->collider->transform().changeCount() != c->seenChange) impl_->placeOwnObject(*c);
}

size_t PhysicsWorld::bodyCount() const { return impl_->bodies.size(); }
size_t PhysicsWorld::colliderCount() const {
  size_t n = 0;
  // Colliders that are neither part of a body nor have an object of their own are not in the
  // simulation and do not count.
  for (auto& c : impl_->colliders)
    if (c->object || c->body) ++n;
  return n;
}
size_t PhysicsWorld::contactCount() const {
  size_t n = 0;
  btCollisionDispatcher& d = impl_->parts->dispatcher;
  // Bullet keeps a manifold for pairs that are merely near each other, so empty ones are skipped.
  // This counts manifolds, not points: a box resting on four corners adds 1.
  for (int i = 0; i < d.getNumManifolds(); ++i)
    if (d.getManifoldByIndexInternal(i)->getNumContacts() > 0) ++n;
  return n;
}
size_t PhysicsWorld::jointCount() const {
  size_t n = 0;
  // Joints without a constraint are left out, just as syncIn passes them over.
  for (auto& j : impl_->joints)
    if (j->constraint) ++n;
  return n;
}
uint64_t PhysicsWorld::stepCount() const { return impl_->steps; }

}  // namespace moto

