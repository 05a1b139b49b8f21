#pragma once
// The bikes' transform synchroniser: the owner, not the server, is the
// authority, so each player's own simulation is what everyone sees. The
// server bounds what an owner's pose may do: no faster than any bike goes (with
// room for a fall), and jumps only to the places the game itself puts bikes (a
// spawn point, the workshop, the garage's return points).
#include "net/NetworkTransform.h"

namespace moto::game {

class pagaonline : public net::NetworkTransform {
 public:
  // A bike's top speed is at most 52 m/s; falling and bouncing add some.
  static constexpr float kMaxBikeSpeed = 80.0f;
  // How near one of the game's own places a jump must land.
  static constexpr float kJumpReach = 12.0f;

  pagaonline() { maxOwnerSpeed = kMaxBikeSpeed; }
  bool OnIsServerAuthoritative() override { return false; }
  bool OnOwnerJump(const Vector3& to) override;
};

}  // namespace moto::game
