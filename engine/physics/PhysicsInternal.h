#pragma once
// Inside the physics layer (not a public header): the records behind the
// components and the world's operations on them. Bullet types are only
// forward-declared here; the files of bullet/ include Bullet and define these.
#include <cassert>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/core/Math.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Collision.h"
#include "engine/physics/PhysicsTypes.h"

class btCollisionObject;
class btCollisionShape;
class btCompoundShape;
class btDiscreteDynamicsWorld;
class btGeneric6DofSpring2Constraint;
class btRigidBody;
class btTriangleIndexVertexArray;

namespace moto {

class World;
class GameObject;
class CharacterController;
class ConfigurableJoint;
class PhysicsWorld;
class Rigidbody;

namespace physics_detail {

struct BodyNode;
struct JointNode;
struct WorldImpl;

struct ColliderNode {
  Collider* collider = nullptr;
  uint64_t id = 0;  // creation order: sorts events deterministically
  size_t slot = 0;  // index in WorldImpl::colliders
  uint32_t pairCount = 0;  // contact records naming it (at least): none, nothing to purge
  WorldImpl* world = nullptr;
  // Solid colliders are children of this body's shape; triggers follow it.
  BodyNode* body = nullptr;
  Rigidbody* attachedTo = nullptr;
  btCollisionShape* shape = nullptr;  // owned: the collider's own (scaled) shape
  btTriangleIndexVertexArray* meshArrays = nullptr;  // owned, for triangle meshes
  std::vector<float> meshVertices;
  std::vector<int> meshIndices;
  btCollisionObject* object = nullptr;  // owned: own object (static, trigger, controller)
  int childIndex = -1;                  // in the body's compound
  Vector3 localPos;                     // shape centre relative to the body's object
  Quaternion localRot;
  Vector3 builtScale{1, 1, 1};
  uint32_t seenChange = 0;
  bool dirty = true;       // needs (re)building or re-attaching
  bool isTrigger = false;  // as built
  bool isController = false;
  bool staticOnly = false;  // planes and triangle meshes
  bool hasIgnores = false;
  float minExtent = 0.1f;   // half the smallest extent, for continuous detection
  float volume = 1;
  Vector3 unitInertia{0.1f, 0.1f, 0.1f};  // principal inertia for a mass of 1 (shape axes)
  // Character controllers: what the moves since the last step touched.
  struct Touch {
    ColliderNode* other;
    Vector3 point, normal;  // normal points from the other towards the controller
  };
  std::vector<Touch> touches;
  uint64_t touchStep = ~0ull;
  // Whether the collider's object and its body's object have components that
  // may want contact hooks (anything but the physics components), cached until
  // a component is added to or removed from the object.
  struct Listeners {
    const GameObject* object = nullptr;
    uint32_t changes = ~0u;
    bool any = false;
  };
  Listeners listeners[2];
};

struct BodyNode {
  Rigidbody* rb = nullptr;
  uint64_t id = 0;
  size_t slot = 0;  // index in WorldImpl::bodies
  WorldImpl* world = nullptr;
  btRigidBody* body = nullptr;        // owned
  btCompoundShape* compound = nullptr;  // owned when the shape needs one
  std::vector<ColliderNode*> solids;
  std::vector<ColliderNode*> triggers;
  std::vector<JointNode*> joints;  // joints that use this body (either side)
  Vector3 com;                     // local to the object (its rotation, unscaled)
  Vector3 autoCom;
  Vector3 inertia{0.1f, 0.1f, 0.1f};
  bool shapeDirty = true;
  uint32_t seenChange = 0;
  int depth = 0;
  bool hasMovePos = false;
  bool hasMoveRot = false;
  Vector3 movePos;
  Quaternion moveRot;
  float minExtent = 0.5f;
};

struct JointNode {
  ConfigurableJoint* joint = nullptr;
  uint64_t id = 0;
  size_t slot = 0;  // index in WorldImpl::joints
  WorldImpl* world = nullptr;
  btGeneric6DofSpring2Constraint* constraint = nullptr;  // owned
  BodyNode* own = nullptr;    // the joint's object's body
  BodyNode* other = nullptr;  // the connected body, null for the world
  bool inSimulation = false;
  bool needsRebuild = true;
  bool paramsDirty = true;
  bool captureRest = true;
  bool anchorDirty = true;
  Quaternion restRelative;  // connected^-1 * own at the last capture
  // Frames in the two bodies' centre-of-mass frames (own = this body).
  Vector3 ownOrigin, otherOrigin;
  Quaternion ownBasis, otherBasis;
  // Per axis (0..2 linear, 3..5 angular), in Bullet's measure of the axis:
  // the drive's spring and, for soft limits, the limit's spring and range.
  struct Axis {
    bool drive = false;        // a spring drive is on
    float k = 0, c = 0, eq = 0;
    float maxForce = 0;        // < 0: unlimited
    bool soft = false;         // a sprung limit, applied step by step
    float limitK = 0, limitC = 0, lo = 0, hi = 0;
  };
  Axis axes[6];
  bool perStep = false;  // some axis needs work before each step
};

// Colliders by pair, order-free.
struct PairKey {
  uint64_t a, b;
  bool operator==(const PairKey&) const = default;
};
struct PairKeyHash {
  size_t operator()(const PairKey& k) const { return std::hash<uint64_t>()(k.a * 0x9E3779B97F4A7C15ull ^ k.b); }
};

// Removes `n` from `list` by moving the last entry into its place.
template <class Node>
void swapRemove(std::vector<std::unique_ptr<Node>>& list, Node* n) {
  const size_t i = n->slot;
  assert(i < list.size() && list[i].get() == n);
  if (i + 1 != list.size()) {
    list[i] = std::move(list.back());
    list[i]->slot = i;
  }
  list.pop_back();
}

struct ContactRecord {
  ColliderNode* a = nullptr;
  ColliderNode* b = nullptr;
  bool trigger = false;
  Vector3 impulseOnA;
  Vector3 relativeVelocityAB;  // velocity of b minus a at the first point
  std::vector<ContactPoint> pointsOnA;  // normals point from b towards a
  uint64_t seenStep = 0;  // the last step that found them touching
  bool touching = false;  // as last reported (enter sent, exit owed)
  bool dead = false;      // a collider left while hooks ran
};

struct WorldImpl {
  WorldImpl(World& world, PhysicsWorld& owner);
  ~WorldImpl();

  World& world;
  PhysicsWorld& owner;

  // Bullet (owned)
  struct BulletParts;
  std::unique_ptr<BulletParts> parts;
  btDiscreteDynamicsWorld* dynamics = nullptr;

  Vector3 gravity{0, -9.81f, 0};
  int solverIterations = 10;
  bool queriesHitTriggers = false;
  float staticSlipSpeed = 0.1f;
  bool autoSimulation = true;
  int substeps = 1;
  uint64_t steps = 0;
  uint64_t nextId = 1;
  uint32_t layerMatrix[32];  // bit b of row a: layers a and b interact
  std::unordered_set<PairKey, PairKeyHash> ignored;  // by Collider address
  // For each Collider address, the others it ignores: a collider that goes
  // forgets its pairs without a pass over all of them.
  std::unordered_map<uint64_t, std::vector<uint64_t>> ignoredWith;
  void setIgnored(const Collider* a, const Collider* b, bool ignore);
  void forgetIgnores(const Collider* c);
  bool hasIgnores(const Collider* c) const { return ignoredWith.count(reinterpret_cast<uint64_t>(c)) != 0; }
  std::vector<ColliderNode*> controllers;  // the character controllers' nodes

  std::vector<std::unique_ptr<BodyNode>> bodies;
  std::vector<std::unique_ptr<ColliderNode>> colliders;
  std::vector<std::unique_ptr<JointNode>> joints;
  bool collidersDirty = false;
  bool jointsDirty = false;
  bool bodiesNeedSort = false;

  // The world's edge (PhysicsWorld::setRunawayHandler and its settings).
  float maxSpeed = 500;
  bool floorFixed = false;
  float floor = -1000;
  size_t floorFromColliders = ~size_t(0);  // collider count the floor was worked out for
  std::function<bool(Rigidbody&, const std::string&)> runawayHandler;
  struct Runaway {
    Rigidbody* rb;
    std::string why;
  };
  std::vector<Runaway> findRunaways();
  void handleRunaways(std::vector<Runaway>& caught);
  float floorHeight();

  std::unordered_map<uint64_t, ColliderNode*> colliderById;
  // Touching pairs: kept from step to step, so their memory is reused.
  std::unordered_map<PairKey, ContactRecord, PairKeyHash> pairs;
  bool delivering = false;

  // --- lifecycle, called by the components ---
  BodyNode* addBody(Rigidbody& rb);
  void removeBody(BodyNode* n);
  ColliderNode* addCollider(Collider& c);
  void removeCollider(ColliderNode* n);
  void colliderChanged(ColliderNode* n);
  JointNode* addJoint(ConfigurableJoint& j);
  void removeJoint(JointNode* n);

  // --- bodies ---
  void applyBodySettings(BodyNode& n);
  void rebuildBodyShape(BodyNode& n);
  void setBodyCenterOfMass(BodyNode& n, const Vector3& com);
  Vector3 bodyVelocity(const BodyNode& n) const;
  Vector3 bodyAngularVelocity(const BodyNode& n) const;
  void setBodyVelocity(BodyNode& n, const Vector3& v);
  void setBodyAngularVelocity(BodyNode& n, const Vector3& w);
  void addForce(BodyNode& n, const Vector3& f, ForceMode mode);
  void addTorque(BodyNode& n, const Vector3& t, ForceMode mode);
  void addForceAtPosition(BodyNode& n, const Vector3& f, const Vector3& p, ForceMode mode);
  Vector3 bodyPosition(const BodyNode& n) const;  // of the object's origin
  Quaternion bodyRotation(const BodyNode& n) const;
  void teleportBody(BodyNode& n, const Vector3& objectPos, const Quaternion& rot);
  bool bodySleeping(const BodyNode& n) const;
  void sleepBody(BodyNode& n);
  void wakeBody(BodyNode& n);

  // --- colliders ---
  void flush();  // builds and attaches what changed
  void buildCollider(ColliderNode& n);
  void attachCollider(ColliderNode& n);
  void detachCollider(ColliderNode& n);
  void placeOwnObject(ColliderNode& n);
  void purgePairs(ColliderNode* n);
  bool collidersInteract(const ColliderNode* a, const ColliderNode* b) const;
  void refreshPairs(ColliderNode* n);
  bool raycastCollider(const ColliderNode& n, const Vector3& origin, const Vector3& dir, float maxDistance,
                       RaycastHit& hit) const;

  // --- joints ---
  void resolveJoint(JointNode& j);
  void destroyConstraint(JointNode& j);
  void applyJointFrames(JointNode& j);
  void applyJointParams(JointNode& j);
  void jointStep(JointNode& j);
  void wakeJoint(JointNode& j);
  void projectJoint(JointNode& j);
  Vector3 jointOffset(const JointNode& j) const;
  Vector3 jointAngles(const JointNode& j) const;

  // --- character controllers ---
  uint32_t moveController(ColliderNode& n, CharacterController& cc, const Vector3& motion);

  // --- the step ---
  void step(float dt);
  void syncIn(float dt);
  void writeBack();
  void collectContacts();
  void deliverEvents();

  // --- queries ---
  bool raycast(const Vector3& origin, const Vector3& direction, RaycastHit* hit, float maxDistance, uint32_t mask,
               QueryTriggers triggers);
  std::vector<RaycastHit> raycastAll(const Vector3& origin, const Vector3& direction, float maxDistance,
                                     uint32_t mask, QueryTriggers triggers);
  std::vector<Collider*> overlapSphere(const Vector3& c, float r, uint32_t mask, QueryTriggers triggers);
  bool sphereCast(const Vector3& origin, float radius, const Vector3& direction, RaycastHit& hit, float maxDistance,
                  uint32_t mask, QueryTriggers triggers);
  bool hitTriggers(QueryTriggers t) const {
    return t == QueryTriggers::Collide || (t == QueryTriggers::UseGlobal && queriesHitTriggers);
  }
};

// The physics world of a component's World, made on first use.
WorldImpl& implOf(Component& c);
// Layer of a collider's object.
int layerOf(const ColliderNode& n);

}  // namespace physics_detail
}  // namespace moto
