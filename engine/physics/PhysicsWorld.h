#pragma once
// The rigid-body simulation of one World (Bullet inside), reached through
// world.get<PhysicsWorld>(). It steps once per fixed step, in its PhysicsStep hook
// that runs after the components' fixedUpdate, and then delivers the contact
// and trigger events of that step. A step, in order:
//   1. joints changed since the last step are rebuilt or re-tuned;
//   2. transforms moved by game code since the last step teleport their bodies
//      (velocity kept); kinematic bodies go where movePosition/moveRotation or
//      their transform put them; moved static colliders follow;
//   3. drag: velocity *= exp(-drag * dt) (and the same for angular drag);
//   4. Bullet steps once by the fixed step length; angular speeds are capped at
//      each body's maxAngularVelocity before poses are integrated;
//   5. awake dynamic bodies write their pose back to their transforms, parents
//      first;
//   6. collision and trigger enter/stay/exit hooks are called.
//
// Collision filter: a pair of colliders interacts unless their layers are
// switched off in the 32x32 layer matrix (all on at first), the pair is ignored
// with ignoreCollision, both are static, or both belong to one body.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Math.h"
#include "engine/physics/PhysicsTypes.h"

namespace moto {

class World;
class Collider;
class Rigidbody;
class ConfigurableJoint;
class CharacterController;
class PhysicsMaterial;

namespace physics_detail {
struct WorldImpl;
}

// Registers the PhysicsMaterial and TriangleMesh asset loaders of `world`
// (content/physics/<Name>.json and content/physics/meshes/<Name>.json) without
// making its physics world. Making a PhysicsWorld does this too.
void installPhysicsAssetLoaders(World& world);

class PhysicsWorld {
 public:
  explicit PhysicsWorld(World& world);
  ~PhysicsWorld();
  PhysicsWorld(const PhysicsWorld&) = delete;
  PhysicsWorld& operator=(const PhysicsWorld&) = delete;

  World& world() const { return world_; }

  // --- settings ---
  Vector3 gravity() const;
  void setGravity(const Vector3& g);  // default (0, -9.81, 0)
  // Solver passes per step for contacts and joints (default 10). A body's own
  // solverIterations raise the passes of the joints it takes part in.
  int defaultSolverIterations() const;
  void setDefaultSolverIterations(int n);
  // Whether ray casts report triggers when they are asked to use this setting
  // (default false).
  bool queriesHitTriggers() const;
  void setQueriesHitTriggers(bool on);
  // Contacts sliding slower than this (m/s) use static friction (default 0.1).
  float staticSlipSpeed() const;
  void setStaticSlipSpeed(float metresPerSecond);
  // Whether the PhysicsStep hook steps this world (default true). Tests and
  // benchmarks may step by hand with step().
  bool autoSimulation() const;
  void setAutoSimulation(bool on);
  // Bullet steps per fixed step (1 by default). Fast-spinning wheels held by
  // joints need short steps: at 1 a bike weaves apart above about 70 km/h.
  int substeps() const;
  void setSubsteps(int n);

  // --- queries (they see the poses of the last step, plus colliders added since) ---
  // The nearest collider along the ray within maxDistance on the masked layers.
  bool raycast(const Vector3& origin, const Vector3& direction, RaycastHit& hit, float maxDistance = kInfinity,
               uint32_t layerMask = kDefaultRaycastLayers, QueryTriggers triggers = QueryTriggers::UseGlobal);
  bool raycast(const Vector3& origin, const Vector3& direction, float maxDistance = kInfinity,
               uint32_t layerMask = kDefaultRaycastLayers, QueryTriggers triggers = QueryTriggers::UseGlobal);
  bool raycast(const Ray& ray, RaycastHit& hit, float maxDistance = kInfinity,
               uint32_t layerMask = kDefaultRaycastLayers, QueryTriggers triggers = QueryTriggers::UseGlobal) {
    return raycast(ray.origin, ray.direction, hit, maxDistance, layerMask, triggers);
  }
  // Every collider along the ray, nearest first (one hit per collider).
  std::vector<RaycastHit> raycastAll(const Vector3& origin, const Vector3& direction, float maxDistance = kInfinity,
                                     uint32_t layerMask = kDefaultRaycastLayers,
                                     QueryTriggers triggers = QueryTriggers::UseGlobal);
  // Colliders overlapping a sphere.
  std::vector<Collider*> overlapSphere(const Vector3& center, float radius, uint32_t layerMask = kAllLayers,
                                       QueryTriggers triggers = QueryTriggers::UseGlobal);
  // A sphere swept along a direction: the first collider it touches.
  bool sphereCast(const Vector3& origin, float radius, const Vector3& direction, RaycastHit& hit,
                  float maxDistance = kInfinity, uint32_t layerMask = kDefaultRaycastLayers,
                  QueryTriggers triggers = QueryTriggers::UseGlobal);

  // --- collision filter ---
  // Stops (or restores) contacts between two particular colliders.
  void ignoreCollision(Collider* a, Collider* b, bool ignore = true);
  bool getIgnoreCollision(Collider* a, Collider* b) const;
  // Switches contacts between two layers off (or on again) in the layer matrix.
  void ignoreLayerCollision(int layerA, int layerB, bool ignore = true);
  bool getIgnoreLayerCollision(int layerA, int layerB) const;

  // --- the world's edge ---
  // After each step a dynamic body that fell below floorHeight(), or whose
  // position or speed is no longer finite, or which moves faster than
  // maxSpeed(), is caught: it is stopped where it was before that step, and
  // the handler (the game's: a bike goes back to a spawn point) may deal with
  // it; when there is none, or it returns false, the body's object is
  // deactivated and destroyed with an error line saying which and why.
  using RunawayHandler = std::function<bool(Rigidbody& body, const std::string& why)>;
  void setRunawayHandler(RunawayHandler handler);
  // 100 m below the lowest static collider (a plane counts at its height);
  // -1000 m without any; or what setFloorHeight fixed.
  float floorHeight();
  void setFloorHeight(float y);
  float maxSpeed() const;
  void setMaxSpeed(float metresPerSecond);  // default 500 m/s

  // --- stepping ---
  // One simulation step of dt seconds with everything listed above. The hook
  // calls it with the fixed step length.
  void step(float dt);
  // Pushes transforms moved since the last step to their bodies and colliders
  // now (the step does this anyway), so queries see them at once.
  void syncTransforms();

  // --- statistics ---
  size_t bodyCount() const;      // rigid bodies in the simulation
  size_t colliderCount() const;  // colliders in the simulation (triggers included)
  size_t jointCount() const;     // joints in the simulation
  size_t contactCount() const;   // pairs of colliders touching after the last step
  uint64_t stepCount() const;

  physics_detail::WorldImpl& impl() { return *impl_; }

 private:
  World& world_;
  std::unique_ptr<physics_detail::WorldImpl> impl_;
  int hookId_ = 0;
};

}  // namespace moto
