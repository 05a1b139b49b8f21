#pragma once
// Whether this run's offline host listens on every interface (--lan-host), so
// that players on other machines can --join it. Off by default: an offline
// room has no sign-in and no lobby, so anyone who can reach its port may ride
// in it; on loopback only this machine can.
namespace moto::game {

struct LanHost {
  bool wanted = false;
  static constexpr const char* kEveryInterface = "0.0.0.0";
};

}  // namespace moto::game
