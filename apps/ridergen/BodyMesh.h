#pragma once
// The rider's skinned body (riding suit, gloves, boots) and the helmet, and
// the pedestrians' bodies (clothes, skin, hair), built as lofted rings around
// the bones of the bind pose.
#include "apps/ridergen/Skeleton.h"
#include "apps/ridergen/WalkerLook.h"
#include "engine/render/Mesh.h"

namespace ridergen {

moto::Mesh buildBody(const Skeleton& s);
moto::Mesh buildHelmet();
// A pedestrian on the walker skeleton (Skeleton::walker), head and hair
// included. `detail` 0: the whole body; 1: under half the triangles and no
// face, for walkers some way off; 2: fewer rings still, for the distant ones.
moto::Mesh buildWalker(const Skeleton& s, const WalkerLook& look, int detail);

}  // namespace ridergen
