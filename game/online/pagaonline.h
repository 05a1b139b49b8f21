#pragma once
// The bikes' transform synchroniser: the owner, not the server, is the
// authority, so each player's own simulation is what everyone sees.
#include "net/NetworkTransform.h"

namespace moto::game {

class pagaonline : public net::NetworkTransform {
 public:
  bool OnIsServerAuthoritative() override { return false; }
};

}  // namespace moto::game
