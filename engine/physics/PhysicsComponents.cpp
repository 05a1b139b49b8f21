#include "engine/physics/BoxCollider.h"
#include "engine/physics/CapsuleCollider.h"
#include "engine/physics/CharacterController.h"
#include "engine/physics/ConfigurableJoint.h"
#include "engine/physics/MeshCollider.h"
#include "engine/physics/PlaneCollider.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/SphereCollider.h"
#include "engine/scene/ComponentRegistry.h"

namespace moto {

// The asset loaders (PhysicsMaterial, TriangleMesh) are registered per World by
// PhysicsWorld, which every physics component makes on first use.
void registerPhysicsComponents(ComponentRegistry& r) {
  r.add<Rigidbody>("Rigidbody");
  r.add<BoxCollider>("BoxCollider");
  r.add<SphereCollider>("SphereCollider");
  r.add<CapsuleCollider>("CapsuleCollider");
  r.add<PlaneCollider>("PlaneCollider");
  r.add<MeshCollider>("MeshCollider");
  r.add<ConfigurableJoint>("ConfigurableJoint");
  r.add<CharacterController>("CharacterController");
}

}  // namespace moto
