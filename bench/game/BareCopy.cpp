/*
 * Rebuilds a PhysicsWorld's simulation as a plain Bullet world, so the same motion can be stepped
 * without the layer around it. The constructor copies settings, static colliders, bodies,
 * permitted pairs within a tree and joints, in that order, because later stages look up what
 * earlier ones made. Shapes or joints it can't reproduce are recorded in an error text and the
 * copy carries on. Afterwards syncFrom() brings the copy to the source's present state, forces may
 * be added by body index, and step() advances one fixed step. The copy keeps pointers to the
 * source's bodies and joints, so those must outlive any syncFrom().
 */
#include "bench/game/BareCopy.h"

#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionDispatch/btSimulationIslandManager.h>
#include <BulletCollision/CollisionShapes/btEmptyShape.h>
#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>

#include <cmath>
#include <functional>
#include <set>
#include <utility>
#include <unordered_map>
#include <vector>

#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsInternal.h"
#include "engine/physics/PhysicsMaterial.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "engine/scene/World.h"

namespace moto {

namespace {

inline btVector3 bt(const Vector3& v) { return btVector3(v.x, v.y, v.z); }
inline Vector3 mo(const btVector3& v) { return {v.x(), v.y(), v.z()}; }

// The sub-stepping world of the layer: its clock restarts every step, so a
// step is always exactly its sub-steps.
class BareWorld : public btDiscreteDynamicsWorld {
 public:
  using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;
  // Bullet carries time left over from one stepSimulation call into the next; m_localTime is
  // protected, hence the subclass.
  void resetLocalTime() { m_localTime = 0; }
};

// Shapeless bodies never meet; two bodies of one object tree (the same user
// index > 0) meet only if the layer's own filter let them meet when the copy
// was taken (a bike's parts do not, a ragdoll's limbs do).
struct AssemblyFilter : btOverlapFilterCallback {
  // Holds addresses of the copied bodies, not the source's. The constructor fills it once all
  // bodies exist.
  std::set<std::pair<const void*, const void*>> meeting;  // pairs of one tree that meet, lower address first
  bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
    // An installed callback replaces Bullet's own group and mask test, so that test has to be
    // repeated here, in both directions.
    if (!(p0->m_collisionFilterGroup & p1->m_collisionFilterMask) || !(p1->m_collisionFilterGroup & p0->m_collisionFilterMask))
      return false;
    auto* o0 = static_cast<const btCollisionObject*>(p0->m_clientObject);
    auto* o1 = static_cast<const btCollisionObject*>(p1->m_clientObject);
    if (o0->getCollisionShape()->getShapeType() == EMPTY_SHAPE_PROXYTYPE ||
        o1->getCollisionShape()->getShapeType() == EMPTY_SHAPE_PROXYTYPE)
      return false;
    // Index 0 marks the static colliders, which meet any body with a shape. Bodies with different
    // indices belong to different trees and meet too; only pairs sharing a tree go on to the
    // lookup.
    if (o0->getUserIndex() == 0 || o0->getUserIndex() != o1->getUserIndex()) return true;
    const void* a = o0;
    const void* b = o1;
    // std::less orders unrelated pointers consistently, which a plain < doesn't promise, so (a, b)
    // and (b, a) find the same entry.
    return meeting.count(std::less<const void*>()(a, b) ? std::pair(a, b) : std::pair(b, a)) > 0;
  }
};

// Adds a problem to the list once.
void note(std::string& list, const std::string& problem) {
  // This is a substring search, so a problem contained in a longer one already listed is also
  // dropped.
  if (list.find(problem) != std::string::npos) return;
  list += list.empty() ? problem : "; " + problem;
}

// Falls back to the default material both for no collider and for a collider without a material,
// so callers needn't test for null.
const PhysicsMaterial& materialOf(const Collider* c) {
  return c && c->sharedMaterial() ? *c->sharedMaterial() : PhysicsMaterial::defaults();
}

}  // namespace

// Member order matters: the world is built from the dispatcher, broadphase, solver and config
// above it, and members are destroyed in reverse, so those outlive the world. Shapes are declared
// before the objects that use them for the same reason.
struct BareBulletCopy::Impl {
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  AssemblyFilter filter;
  BareWorld world{&dispatcher, &broadphase, &solver, &config};
  std::vector<std::unique_ptr<btCollisionShape>> shapes;
  std::vector<std::unique_ptr<btCollisionObject>> statics;
  std::vector<std::unique_ptr<btRigidBody>> bodies;
  std::vector<std::unique_ptr<btTypedConstraint>> joints;
  std::unordered_map<const btRigidBody*, size_t> bodyOfSource;
  std::vector<const btRigidBody*> sourceOfBody;                          // by copy index
  // Neither pointer owns its joint: the source's belongs to the layer, the copy's to the joints
  // list. syncFrom() walks these pairs.
  std::vector<std::pair<const btGeneric6DofSpring2Constraint*, btGeneric6DofSpring2Constraint*>> jointPairs;  // source, copy
  float dt = 0.02f;
  int substeps = 1;

  // The objects are destroyed before the world, so they must leave it first. Joints go before
  // bodies, because removing a joint still touches the two bodies it links.
  ~Impl() {
    for (auto& j : joints) world.removeConstraint(j.get());
    for (auto& b : bodies) world.removeRigidBody(b.get());
    for (auto& s : statics) world.removeCollisionObject(s.get());
  }

  // Keeps a new shape alive as long as the copy. Bullet's bodies and compounds only point at their
  // shapes and never delete them.
  btCollisionShape* own(btCollisionShape* s) {
    shapes.emplace_back(s);
    return s;
  }

  // Makes a separate shape of the same kind and size, never null. What can't be matched is noted
  // in the error and still yields a shape, so the body keeps its place in the index order.
  btCollisionShape* copyShape(const btCollisionShape* s, std::string& error) {
    // An empty shape has no size to scale, so its scaling is not looked at.
    if (s->getShapeType() != EMPTY_SHAPE_PROXYTYPE && !(s->getLocalScaling() == btVector3(1, 1, 1)))
      note(error, "a scaled shape is copied unscaled");
    switch (s->getShapeType()) {
      case BOX_SHAPE_PROXYTYPE: {
        auto* b = static_cast<const btBoxShape*>(s);
        // The constructor takes the outer half extents and sets aside a default margin; setMargin
        // then trades core for margin. With half extent 0.5, changing the margin from 0.04 to 0.01
        // moves the core from 0.46 to 0.49, and the outside stays at 0.5.
        auto* c = new btBoxShape(b->getHalfExtentsWithMargin());
        c->setMargin(b->getMargin());  // keeps the outer size, as in the layer
        return own(c);
      }
      case SPHERE_SHAPE_PROXYTYPE:
        return own(new btSphereShape(static_cast<const btSphereShape*>(s)->getRadius()));
      case CAPSULE_SHAPE_PROXYTYPE: {
        auto* c = static_cast<const btCapsuleShape*>(s);
        // Bullet's capsule constructors want the whole distance between the cap centres, while the
        // getter gives half: a half height of 0.3 is passed as 0.6.
        float r = c->getRadius(), h = 2 * c->getHalfHeight();
        if (c->getUpAxis() == 0) return own(new btCapsuleShapeX(r, h));
        if (c->getUpAxis() == 2) return own(new btCapsuleShapeZ(r, h));
        return own(new btCapsuleShape(r, h));
      }
      case STATIC_PLANE_PROXYTYPE: {
        auto* p = static_cast<const btStaticPlaneShape*>(s);
        return own(new btStaticPlaneShape(p->getPlaneNormal(), p->getPlaneConstant()));
      }
      case EMPTY_SHAPE_PROXYTYPE:
        return own(new btEmptyShape());
      case COMPOUND_SHAPE_PROXYTYPE: {
        auto* c = static_cast<const btCompoundShape*>(s);
        auto* copy = new btCompoundShape(true, c->getNumChildShapes());
        own(copy);
        // Children are copied recursively, so nested compounds work, and each child is owned
        // separately in the shapes list.
        for (int i = 0; i < c->getNumChildShapes(); ++i)
          copy->addChildShape(c->getChildTransform(i), copyShape(c->getChildShape(i), error));
        return copy;
      }
      default:
        // The substitute empty shape is turned away by AssemblyFilter, so such a body or collider
        // still exists but touches nothing.
        note(error, "shape type " + std::to_string(s->getShapeType()) + " is left empty");
        return own(new btEmptyShape());
    }
  }

  void copyJoint(btGeneric6DofSpring2Constraint& c, std::string& error) {
    // Finds the copy's counterpart of a joint's body. Bullet's shared fixed body, used for joints
    // anchored to the world, stands for itself; a body that wasn't copied gives null.
    auto map = [&](btRigidBody& b) -> btRigidBody* {
      if (&b == &btTypedConstraint::getFixedBody()) return &b;
      auto it = bodyOfSource.find(&b);
      return it == bodyOfSource.end() ? nullptr : bodies[it->second].get();
    };
    btRigidBody* a = map(c.getRigidBodyA());
    btRigidBody* b = map(c.getRigidBodyB());
    if (!a || !b) {
      note(error, "a joint on a body outside the simulation is left out");
      return;
    }
    // The rotation order goes in with the frames because it decides what the three angular axes
    // mean; with another order the limits below would apply to different angles.
    auto d = std::make_unique<btGeneric6DofSpring2Constraint>(*a, *b, c.getFrameOffsetA(), c.getFrameOffsetB(),
                                                             c.getRotationOrder());
    btTranslationalLimitMotor2& lin = *c.getTranslationalLimitMotor();
    // Bullet numbers the linear axes 0 to 2 and the angular ones 3 to 5. Linear settings sit in
    // one motor as vectors, while each angular axis has its own motor, hence two loops.
    for (int i = 0; i < 3; ++i) {
      d->setLimit(i, lin.m_lowerLimit[i], lin.m_upperLimit[i]);
      d->setBounce(i, lin.m_bounce[i]);
      d->enableMotor(i, lin.m_enableMotor[i]);
      d->setServo(i, lin.m_servoMotor[i]);
      d->setTargetVelocity(i, lin.m_targetVelocity[i]);
      d->setServoTarget(i, lin.m_servoTarget[i]);
      d->setMaxMotorForce(i, lin.m_maxMotorForce[i]);
      d->enableSpring(i, lin.m_enableSpring[i]);
      d->setStiffness(i, lin.m_springStiffness[i], lin.m_springStiffnessLimited[i]);
      d->setDamping(i, lin.m_springDamping[i], lin.m_springDampingLimited[i]);
      // The value is passed explicitly, since the overload without one would take the joint's
      // current offset as the spring's rest point.
      d->setEquilibriumPoint(i, lin.m_equilibriumPoint[i]);
      d->setParam(BT_CONSTRAINT_STOP_ERP, lin.m_stopERP[i], i);
      d->setParam(BT_CONSTRAINT_STOP_CFM, lin.m_stopCFM[i], i);
    }
    for (int i = 0; i < 3; ++i) {
      btRotationalLimitMotor2& r = *c.getRotationalLimitMotor(i);
      // The setters take the joint-wide axis number, so angular motor 0 is axis 3 and motor 2 is
      // axis 5.
      const int axis = i + 3;
      d->setLimit(axis, r.m_loLimit, r.m_hiLimit);
      d->setBounce(axis, r.m_bounce);
      d->enableMotor(axis, r.m_enableMotor);
      d->setServo(axis, r.m_servoMotor);
      d->setTargetVelocity(axis, r.m_targetVelocity);
      d->setServoTarget(axis, r.m_servoTarget);
      d->setMaxMotorForce(axis, r.m_maxMotorForce);
      d->enableSpring(axis, r.m_enableSpring);
      d->setStiffness(axis, r.m_springStiffness, r.m_springStiffnessLimited);
      d->setDamping(axis, r.m_springDamping, r.m_springDampingLimited);
      d->setEquilibriumPoint(axis, r.m_equilibriumPoint);
      d->setParam(BT_CONSTRAINT_STOP_ERP, r.m_stopERP, axis);
      d->setParam(BT_CONSTRAINT_STOP_CFM, r.m_stopCFM, axis);
    }
    d->setOverrideNumSolverIterations(c.getOverrideNumSolverIterations());
    d->setBreakingImpulseThreshold(c.getBreakingImpulseThreshold());
    d->setEnabled(c.isEnabled());
    // Joined bodies that the layer keeps from colliding carry the joint in their refs.
    bool noCollision = false;
    btRigidBody& sb = c.getRigidBodyB();
    // Bullet adds such a joint to the refs of both bodies, so looking at body B is enough.
    for (int k = 0; k < sb.getNumConstraintRefs(); ++k)
      if (sb.getConstraintRef(k) == &c) noCollision = true;
    // The world and jointPairs get the raw pointer before ownership moves into the list; the joint
    // itself stays at the same address.
    world.addConstraint(d.get(), noCollision);
    jointPairs.emplace_back(&c, d.get());
    joints.push_back(std::move(d));
  }
};

BareBulletCopy::BareBulletCopy(PhysicsWorld& source) : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  physics_detail::WorldImpl& layer = source.impl();
  btDiscreteDynamicsWorld& from = *layer.dynamics;
  // The filter goes in before any object is added, because the broadphase may ask about pairs as
  // soon as a proxy is created.
  m.broadphase.getOverlappingPairCache()->setOverlapFilterCallback(&m.filter);
  m.world.setGravity(from.getGravity());
  m.world.setForceUpdateAllAabbs(from.getForceUpdateAllAabbs());
  // Assigns the whole settings struct through the returned reference, so iteration count, error
  // reduction and the other solver options match.
  m.world.getSolverInfo() = from.getSolverInfo();
  m.world.getSimulationIslandManager()->setSplitIslands(from.getSimulationIslandManager()->getSplitIslands());
  m.dt = source.world().time().fixedDeltaTime();
  m.substeps = source.substeps();

  // Static colliders; the first one is the ground the bodies' friction is set against.
  const PhysicsMaterial* ground = nullptr;
  for (auto& cn : layer.colliders) {
    // Colliders attached to a body come along with that body's shape below. Triggers and
    // controllers are left out, so they have no counterpart in the copy.
    if (!cn->object || cn->body || cn->isTrigger || cn->isController) continue;
    const btCollisionObject& s = *cn->object;
    auto o = std::make_unique<btCollisionObject>();
    o->setCollisionShape(m.copyShape(s.getCollisionShape(), error_));
    o->setWorldTransform(s.getWorldTransform());
    o->setCollisionFlags(s.getCollisionFlags());
    // Bullet multiplies the two friction values of a contact, and restitution likewise, so 1
    // leaves the body's value as it is: 0.6 * 1 = 0.6.
    o->setFriction(1);     // bodies carry the combined value
    o->setRestitution(1);
    o->setUserIndex(0);
    // The mask leaves out the static group, so static colliders are not paired with each other.
    m.world.addCollisionObject(o.get(), btBroadphaseProxy::StaticFilter,
                               btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
    if (!ground) ground = &materialOf(cn->collider);
    m.statics.push_back(std::move(o));
  }
  const PhysicsMaterial& g = ground ? *ground : PhysicsMaterial::defaults();

  std::unordered_map<const Transform*, int> assemblies;
  for (auto& bn : layer.bodies) {
    const btRigidBody& s = *bn->body;
    Rigidbody& rb = *bn->rb;
    const float invMass = s.getInvMass();
    // Bullet keeps the inverse mass: 0.1 becomes a mass of 10. An inverse of 0 means immovable,
    // which the constructor expects as mass 0, and that also avoids the division.
    const float mass = invMass > 0 ? 1 / invMass : 0;
    // A body has one friction and one restitution here, taken from its first solid collider even
    // when it has several.
    const Collider* first = bn->solids.empty() ? nullptr : bn->solids.front()->collider;
    const PhysicsMaterial& mat = materialOf(first);
    btRigidBody::btRigidBodyConstructionInfo ci(mass, nullptr, m.copyShape(s.getCollisionShape(), error_),
                                                invMass > 0 ? s.getLocalInertia() : btVector3(0, 0, 0));
    // With no motion state given above, Bullet takes the starting pose from this field.
    ci.m_startWorldTransform = s.getWorldTransform();
    // Bullet damps by (1 - d)^dt on every sub-step; this d gives the layer's exp(-drag * dt) a step.
    ci.m_linearDamping = 1 - std::exp(-std::max(rb.drag(), 0.0f));
    // For a drag of 0.5, d = 1 - exp(-0.5), about 0.393, and a 0.02 s step keeps 0.607^0.02, about
    // 0.990 of the speed, the same as exp(-0.01). Negative drag counts as 0, so it can't add
    // speed.
    ci.m_angularDamping = 1 - std::exp(-std::max(rb.angularDrag(), 0.0f));
    // The materials' combine modes are applied here, once, against the ground's material, because
    // Bullet's contact step knows only the product.
    ci.m_friction = PhysicsMaterial::combine(mat.staticFriction, g.staticFriction, mat.frictionCombine, g.frictionCombine);
    ci.m_restitution = PhysicsMaterial::combine(mat.bounciness, g.bounciness, mat.bounceCombine, g.bounceCombine);
    ci.m_rollingFriction = s.getRollingFriction();
    ci.m_linearSleepingThreshold = s.getLinearSleepingThreshold();
    ci.m_angularSleepingThreshold = s.getAngularSleepingThreshold();
    auto b = std::make_unique<btRigidBody>(ci);
    b->setCollisionFlags(s.getCollisionFlags());
    b->setFlags(s.getFlags());
    b->setLinearFactor(s.getLinearFactor());
    b->setAngularFactor(s.getAngularFactor());
    b->setCcdMotionThreshold(s.getCcdMotionThreshold());
    b->setCcdSweptSphereRadius(s.getCcdSweptSphereRadius());
    b->setContactProcessingThreshold(s.getContactProcessingThreshold());
    const Transform* root = rb.transform().root();
    // The size is read before the insertion, so the first tree gets 1, the next 2, and 0 stays
    // reserved for static colliders. A root already seen keeps its number.
    auto [it, fresh] = assemblies.try_emplace(root, static_cast<int>(assemblies.size()) + 1);
    // Must be set before the body joins the world, since the filter reads it when pairs are
    // tested.
    b->setUserIndex(it->second);
    m.world.addRigidBody(b.get());
    // Set after addRigidBody, which may overwrite a body's gravity with the world's; a body with
    // gravity of its own would lose it in the other order.
    b->setGravity(s.getGravity());
    b->setLinearVelocity(s.getLinearVelocity());
    b->setAngularVelocity(s.getAngularVelocity());
    b->forceActivationState(s.getActivationState());
    b->setDeactivationTime(s.getDeactivationTime());
    // The size before the push is the new body's index, which keeps bodies, sourceOfBody and
    // bodyOfSource in step.
    m.bodyOfSource[&s] = m.bodies.size();
    m.sourceOfBody.push_back(&s);
    m.bodies.push_back(std::move(b));
  }

  // Which pairs within one tree the layer's filter lets through.
  btOverlapFilterCallback* layerFilter = from.getPairCache()->getOverlapFilterCallback();
  // Visits each pair of bodies once and asks the layer's own filter about the source bodies, then
  // stores the answer under the copies' addresses.
  for (size_t i = 0; i < layer.bodies.size(); ++i)
    for (size_t j = i + 1; j < layer.bodies.size(); ++j) {
      btRigidBody* si = layer.bodies[i]->body;
      btRigidBody* sj = layer.bodies[j]->body;
      const btCollisionObject* ci = m.bodies[m.bodyOfSource[si]].get();
      const btCollisionObject* cj = m.bodies[m.bodyOfSource[sj]].get();
      // Different trees need no entry, as AssemblyFilter lets them meet anyway. The layer's filter
      // works on broadphase proxies, so a source body without one can't be asked about and is
      // passed over.
      if (ci->getUserIndex() != cj->getUserIndex() || !si->getBroadphaseHandle() || !sj->getBroadphaseHandle()) continue;
      // If the layer has no filter installed, all pairs within a tree that reach this line are
      // allowed.
      if (layerFilter && !layerFilter->needBroadphaseCollision(si->getBroadphaseHandle(), sj->getBroadphaseHandle())) continue;
      const void* a = ci;
      const void* b = cj;
      m.filter.meeting.insert(std::less<const void*>()(a, b) ? std::pair(a, b) : std::pair(b, a));
    }

  // Joints are added in the source's order, because a sequential solver's result depends on the
  // order it visits them.
  for (int i = 0; i < from.getNumConstraints(); ++i) {
    btTypedConstraint* c = from.getConstraint(i);
    if (c->getConstraintType() != D6_SPRING_2_CONSTRAINT_TYPE) {
      note(error_, "a joint of Bullet type " + std::to_string(c->getConstraintType()) + " is left out");
      continue;
    }
    m.copyJoint(*static_cast<btGeneric6DofSpring2Constraint*>(c), error_);
  }
}

BareBulletCopy::~BareBulletCopy() = default;

// Gives npos for a body without a physics node and for one that wasn't in the world when the copy
// was taken. The accessors below don't check their index, so test for npos first.
size_t BareBulletCopy::bodyIndex(const Rigidbody& body) const {
  if (!body.node()) return npos;
  auto it = impl_->bodyOfSource.find(body.node()->body);
  return it == impl_->bodyOfSource.end() ? npos : it->second;
}

size_t BareBulletCopy::bodyCount() const { return impl_->bodies.size(); }
size_t BareBulletCopy::jointCount() const { return impl_->joints.size(); }

Vector3 BareBulletCopy::centerOfMass(size_t body) const { return mo(impl_->bodies[body]->getCenterOfMassPosition()); }

Quaternion BareBulletCopy::rotation(size_t body) const {
  // This is the rotation of Bullet's centre-of-mass frame.
  btQuaternion q = impl_->bodies[body]->getWorldTransform().getRotation();
  return {q.x(), q.y(), q.z(), q.w()};
}

Vector3 BareBulletCopy::velocity(size_t body) const { return mo(impl_->bodies[body]->getLinearVelocity()); }

void BareBulletCopy::addForce(size_t body, const Vector3& force) {
  btRigidBody& b = *impl_->bodies[body];
  // Bullet clears forces at the end of stepSimulation, so one call lasts for the next step(),
  // across all its sub-steps, and must be repeated for a lasting push.
  b.applyCentralForce(bt(force));
  // Applying a force doesn't wake a sleeping body, and a sleeping body isn't moved, so it is
  // activated as well.
  b.activate();
}

void BareBulletCopy::addForceAtPosition(size_t body, const Vector3& force, const Vector3& worldPoint) {
  btRigidBody& b = *impl_->bodies[body];
  // Bullet expects the lever arm from the centre of mass, not a world point: with the centre at
  // (0, 1, 0), the point (0, 1, 2) becomes (0, 0, 2).
  b.applyForce(bt(force), bt(worldPoint) - b.getCenterOfMassPosition());
  b.activate();
}

void BareBulletCopy::addTorque(size_t body, const Vector3& torque) {
  btRigidBody& b = *impl_->bodies[body];
  b.applyTorque(bt(torque));
  b.activate();
}

// Overwrites the copy's motion and joint springs with the source's current ones. Masses,
// materials, shapes, joint limits and permitted pairs stay as copied at construction, and the
// copy's contact cache is left alone.
void BareBulletCopy::syncFrom() {
  Impl& m = *impl_;
  for (size_t i = 0; i < m.bodies.size(); ++i) {
    const btRigidBody& s = *m.sourceOfBody[i];
    btRigidBody& b = *m.bodies[i];
    b.setWorldTransform(s.getWorldTransform());
    b.setInterpolationWorldTransform(s.getInterpolationWorldTransform());
    b.setLinearVelocity(s.getLinearVelocity());
    b.setAngularVelocity(s.getAngularVelocity());
    b.setInterpolationLinearVelocity(s.getInterpolationLinearVelocity());
    b.setInterpolationAngularVelocity(s.getInterpolationAngularVelocity());
    // Forced, because the ordinary setter refuses to change certain states, such as disabled
    // deactivation. Together with the timer below, bodies then fall asleep at the same moment as
    // in the source.
    b.forceActivationState(s.getActivationState());
    b.setDeactivationTime(s.getDeactivationTime());
    // Moving a body doesn't move its broadphase box. A sleeping body's box could otherwise stay at
    // the old place when the world refreshes only active ones.
    m.world.updateSingleAabb(&b);
  }
  for (auto& [from, to] : m.jointPairs) {
    // The motor getters aren't const, though the source joint is only read here.
    auto* c = const_cast<btGeneric6DofSpring2Constraint*>(from);
    for (int i = 0; i < 3; ++i) {
      btTranslationalLimitMotor2& a = *c->getTranslationalLimitMotor();
      // Spring settings are what gets refreshed, as they can change while the simulation runs; a
      // joint's limits and motors keep their values from copyJoint.
      to->enableSpring(i, a.m_enableSpring[i]);
      to->setStiffness(i, a.m_springStiffness[i], a.m_springStiffnessLimited[i]);
      to->setDamping(i, a.m_springDamping[i], a.m_springDampingLimited[i]);
      to->setEquilibriumPoint(i, a.m_equilibriumPoint[i]);
      btRotationalLimitMotor2& r = *c->getRotationalLimitMotor(i);
      to->enableSpring(i + 3, r.m_enableSpring);
      to->setStiffness(i + 3, r.m_springStiffness, r.m_springStiffnessLimited);
      to->setDamping(i + 3, r.m_springDamping, r.m_springDampingLimited);
      to->setEquilibriumPoint(i + 3, r.m_equilibriumPoint);
    }
  }
}

void BareBulletCopy::setSplitIslands(bool on) { impl_->world.getSimulationIslandManager()->setSplitIslands(on); }

int BareBulletCopy::substeps() const { return impl_->substeps; }
// Zero and negative counts become 1, so step() never divides by zero. The step length stays the
// same; only its division changes.
void BareBulletCopy::setSubsteps(int n) { impl_->substeps = n < 1 ? 1 : n; }
btDiscreteDynamicsWorld& BareBulletCopy::bullet() { return impl_->world; }

void BareBulletCopy::step() {
  Impl& m = *impl_;
  if (m.substeps > 1) {
    // The slightly shortened sub-step below leaves a tiny remainder each time; without the reset
    // these would add up from step to step.
    m.world.resetLocalTime();
    // Bullet truncates dt / sub-step to a whole number. For 0.02 s in 4 parts, exact quarters
    // could round to 3.9999999 and run only 3; a sub-step shorter by a millionth gives about
    // 4.000004, so 4 run.
    m.world.stepSimulation(m.dt, m.substeps, m.dt / static_cast<float>(m.substeps) * (1.0f - 1e-6f));
  } else {
    // A maximum of 0 sub-steps selects Bullet's variable-step mode, which simulates exactly one
    // step of length dt and needs no clock reset.
    m.world.stepSimulation(m.dt, 0, m.dt);
  }
}

}  // namespace moto
