#include <functional>

#include "engine/physics/BoxCollider.h"
#include "engine/physics/CapsuleCollider.h"
#include "engine/physics/CharacterController.h"
#include "engine/physics/ConfigurableJoint.h"
#include "engine/physics/MeshCollider.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/PlaneCollider.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/SphereCollider.h"
#include "engine/scene/ComponentRegistry.h"

namespace moto {

namespace {

// Where the registry can prepare each new World, the asset loaders are there
// before any content loads (otherwise every physics component installs them
// when its fields are read, which covers templates that name a material on a
// non-physics component after a physics one).
template <class Registry>
void addLoaderSetup(Registry& r) {
  if constexpr (requires { r.addWorldSetup(std::function<void(World&)>{}); })
    r.addWorldSetup([](World& w) { installPhysicsAssetLoaders(w); });
}

}  // namespace

void registerPhysicsComponents(ComponentRegistry& r) {
  r.add<Rigidbody>("Rigidbody");
  r.add<BoxCollider>("BoxCollider");
  r.add<SphereCollider>("SphereCollider");
  r.add<CapsuleCollider>("CapsuleCollider");
  r.add<PlaneCollider>("PlaneCollider");
  r.add<MeshCollider>("MeshCollider");
  r.add<ConfigurableJoint>("ConfigurableJoint");
  r.add<CharacterController>("CharacterController");
  addLoaderSetup(r);
}

}  // namespace moto
