#pragma once
// The crash component on the bike: on the owner it throws the rider off when
// the speed drops too sharply between two frames, the bike pitches past
// AngleLimit or turns too fast, and publishes that as `dislodged`. Every peer
// reacts to a change: a local ragdoll launched with the bike's speed replaces
// the rider and the bike goes to free physics (the owner's camera follows the
// ragdoll); on recovery all of it is undone and a 5 s safe period starts.
//
// Two server calls make and remove a networked ragdoll (the template is then a
// networked one on every peer); the crash itself never needs them, since each
// peer makes its own ragdoll. Only the bike's owner may call them. The server
// makes one networked ragdoll per player at a time, only while the server's
// copy of the bike has its rider thrown (so call it once `dislodged` has gone
// out, not in the same frame), near the bike, and removes it when the rider is
// back on; it removes only the caller's own ragdolls. Refused calls count
// against the caller as bad messages.
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/core/Routine.h"
#include "engine/scene/Fields.h"
#include "net/NetworkBehaviour.h"
#include "net/NetworkVariable.h"

namespace moto {
class Rigidbody;
}

namespace moto::game {

class fisicaandamoto;
class fazacrobacias;

class mlkcaido : public net::NetworkBehaviour {
 public:
  static constexpr uint32_t kSpawnRagdollServerRpc = 2146010451;
  static constexpr uint32_t kDespawnRagdollServerRpc = 3380143077;
  bool onBike = true;
  net::NetworkVariable<bool> dislodged{this, "dislodged", false};
  float impactThreshold = 10;
  float angularThreshold = 400;
  TemplateRef ragdollPrefab;
  Ref<GameObject> instantiatedRagdoll;
  bool prevDislodged = false;
  Ref<GameObject> inactiveColliders;
  Ref<game::fisicaandamoto> fisicaandamoto;
  Ref<Rigidbody> rb;
  float lastSpeed = 0;
  std::optional<Quaternion> lastV;
  float safeTime = 0;
  float AngleLimit = 87;
  float wheelieAngle = 0;
  Ref<fazacrobacias> mac;

  // The bike's pitch in degrees [0, 180] for a rotation (nose up or down alike).
  static float PitchAngle(const Quaternion& q);

  Routine ControladorDaMotoToggle(bool toggle);
  Routine BikeStand(int instruction);

  // Caller side of the two server calls (owner only; nothing happens while
  // the networked layer is down).
  void SpawnRagdollServerRpc(const Vector3& pos, const Quaternion& rot, int32_t clientID);
  void DespawnRagdollServerRpc(int32_t clientID);

  void reflect(Fields& f) override;
  void awake() override;
  void start() override;
  void update() override;
  void onDestroy() override;

 private:
  void crashReaction();
  void recovery();
  void crashTest();
  void onDislodgedChanged(bool previous, bool current);
  void setWheelColliders(bool on);
  void pointCamera(bool atRagdoll);
  void setLeanHeld(bool held);
  void serverSpawnRagdoll(net::ByteReader& args, net::ClientId sender);
  void serverDespawnRagdolls(net::ByteReader& args, net::ClientId sender);
  std::vector<net::NetworkObject*> networkedRagdollsOf(net::ClientId owner) const;
  void despawnNetworkedRagdolls(net::ClientId owner);
  int subscription_ = 0;
  std::optional<int> leanMotion_;  // the lean joint's roll motion while a thrown rider's bike is let go
};

}  // namespace moto::game
