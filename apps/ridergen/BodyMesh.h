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
// included; `far`: the same body with under half the triangles, for walkers
// seen from afar.
moto::Mesh buildWalker(const Skeleton& s, const WalkerLook& look, bool far);

}  // namespace ridergen
