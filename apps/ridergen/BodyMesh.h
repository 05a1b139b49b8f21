#pragma once
// The rider's skinned body (riding suit, gloves, boots) and the helmet, built
// as lofted rings around the bones of the bind pose.
#include "apps/ridergen/Skeleton.h"
#include "engine/render/Mesh.h"

namespace ridergen {

moto::Mesh buildBody(const Skeleton& s);
moto::Mesh buildHelmet();

}  // namespace ridergen
