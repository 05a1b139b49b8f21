#pragma once
// The transform synchroniser: the authority (the server, or the owner when
// OnIsServerAuthoritative() answers false) sends the object's quantised
// position and rotation at every network tick on the unreliable channel; the
// other peers show it about 100 ms in the past, gliding between the states
// they have, carrying on briefly over a loss, and jumping on a teleport. On
// those peers every rigid body of the object becomes kinematic and follows.
// The owner's variables declared Delivery::WithPose travel in the same message.
#include <deque>
#include <optional>

#include "engine/core/Math.h"
#include "net/NetworkBehaviour.h"

namespace moto::net {

class NetworkTransform : public NetworkBehaviour {
 public:
  float interpolationDelay = 0.1f;   // seconds behind the newest state
  float maxExtrapolation = 0.25f;    // seconds carried on past the newest state
  float teleportDistance = 15.0f;    // metres moved within one tick that count as a jump
  float keepAliveInterval = 1.0f;    // a resting object is sent this often

  virtual bool OnIsServerAuthoritative() { return true; }
  // Whether this peer writes the transform.
  bool hasAuthority();
  // Authority: puts the object there and makes every peer jump rather than glide.
  void Teleport(const Vector3& position, const Quaternion& rotation);

  void reflect(Fields& f) override;
  void update() override;
  void onNetworkSpawn() override;
  void onGainedOwnership() override { refreshBodies(); }
  void onLostOwnership() override { refreshBodies(); }

  // --- used by the manager ---
  // One state on the wire (see Protocol.h): the sender's tick, and the pose
  // unless only variables riding with it changed.
  struct State {
    uint64_t tick = 0;
    bool hasPose = false;
    bool teleport = false;
    Vector3 position;
    Quaternion rotation;
  };
  // Authority, at the tick: whether the pose is due (it moved, jumped, or has
  // rested for keepAliveInterval); when it is, `out` holds it and it counts as sent.
  bool takePose(State& out, double now);
  // Others: a state as it arrives. False when it is older than one already had
  // (nothing changes then).
  bool applyState(const State& s, double now);
  // When the variables that ride with the pose were all last sent (the
  // manager sends them all again after keepAliveInterval).
  double poseVariablesSentAt = -1e9;
  // How many states are waiting to be shown (tests).
  size_t buffered() const { return buffer_.size(); }

 private:
  struct Snapshot {
    double time;  // on the sender's clock
    Vector3 position;
    Quaternion rotation;
    bool teleport;
  };
  void refreshBodies();
  std::deque<Snapshot> buffer_;
  std::optional<double> offset_;  // local arrival minus sender time, the lowest seen
  uint64_t lastTick_ = 0;
  bool haveTick_ = false;
  bool teleportPending_ = true;
  Vector3 sentPosition_;
  Quaternion sentRotation_;
  double sentAt_ = -1e9;
  bool kinematicSet_ = false;
};

}  // namespace moto::net
