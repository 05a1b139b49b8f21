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

  // An owner-authoritative object's owner may move it at most this fast (m/s)
  // as the server sees it, with half a second's distance to spare for states
  // that arrive bunched; the server shows and passes on the bounded pose. 0: no bound.
  float maxOwnerSpeed = 0;

  virtual bool OnIsServerAuthoritative() { return true; }
  // Server: whether the owner may jump the object to `to` (a place the server
  // itself knows of, such as a spawn point); other jumps are bounded as moves.
  virtual bool OnOwnerJump(const Vector3&) { return false; }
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
  // Server, for a state from the owner: bounds its pose by maxOwnerSpeed;
  // true when it had to (the pose moved back, the jump taken away).
  bool boundOwnerState(State& s, double now);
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
  // Server: the owner's last pose as taken, and when it came.
  std::optional<Vector3> ownerPose_;
  double ownerPoseAt_ = 0;
  float ownerReach_ = 0;  // metres the owner may still move it
};

}  // namespace moto::net
