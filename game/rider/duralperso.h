#pragma once
// The rider's inverse-kinematics driver. For now it carries the lean targets
// the bike publishes; the rider's pose is built on them later.
#include "engine/scene/Fields.h"
#include "net/NetworkBehaviour.h"
#include "net/NetworkVariable.h"

namespace moto::game {

class duralperso : public net::NetworkBehaviour {
 public:
  net::NetworkVariable<float> leanFowardAngle{this, "leanFowardAngle", 0.0f};
  net::NetworkVariable<float> leanSidewaysAngle{this, "leanSidewaysAngle", 0.0f};
  net::NetworkVariable<bool> isOnWheelie{this, "isOnWheelie", false};
};

}  // namespace moto::game
