/*
 * Ties the animation component types to the names that content uses for them, and queues a set-up
 * step for worlds.
 */
#include "engine/anim/AnimationSystem.h"
#include "engine/anim/Animator.h"
#include "engine/anim/MultiAimConstraint.h"
#include "engine/anim/MultiParentConstraint.h"
#include "engine/anim/Rig.h"
#include "engine/anim/RigBuilder.h"
#include "engine/anim/TwoBoneIKConstraint.h"
#include "engine/scene/ComponentRegistry.h"

namespace moto {

void registerAnimComponents(ComponentRegistry& r) {
  r.add<Animator>("Animator");
  r.add<RigBuilder>("RigBuilder");
  r.add<Rig>("Rig");
  r.add<TwoBoneIKConstraint>("TwoBoneIKConstraint");
  r.add<MultiParentConstraint>("MultiParentConstraint");
  r.add<MultiAimConstraint>("MultiAimConstraint");
  // Loaders belong to one world's assets, so they are registered per world, not here.
  r.addWorldSetup([](World& w) { registerAnimationAssets(w); });
}

}  // namespace moto
