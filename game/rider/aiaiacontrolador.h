#pragma once
// The rider's animation and rig controller, on the rider object below a bike:
// feeds the animator "Speed" and "isAirborne", mounts and dismounts at a
// standstill with Return (fading the rig and swapping in the standing
// character), cross-fades the left foot between peg and road as the clips
// change, hides the rider while thrown off and lets the owner back on with R
// or Respawn(), and publishes a coarse "riding fast" flag for the other peers.
#include <optional>
#include <string>
#include <utility>

#include "engine/core/Math.h"
#include "engine/core/Routine.h"
#include "engine/scene/Fields.h"
#include "net/NetworkBehaviour.h"
#include "net/NetworkVariable.h"

namespace moto {
class Animator;
class Rig;
class CapsuleCollider;
}  // namespace moto

namespace moto::game {

class fisicaandamoto;
class mlkcaido;

class aiaiacontrolador : public net::NetworkBehaviour {
 public:
  Ref<game::fisicaandamoto> fisicaandamoto;
  Ref<Animator> anim;
  std::string clipInfoCurrent;
  std::string clipInfoLast;
  float speed = 0;
  bool isAirborne = false;
  Ref<GameObject> hipIK;
  Ref<GameObject> chestIK;
  Ref<GameObject> leftFootIK;
  Ref<GameObject> leftFootIdleIK;
  Ref<GameObject> headIK;
  Ref<game::mlkcaido> mlkcaido;
  Ref<Rig> rig;
  bool onOffBike = true;
  Ref<GameObject> characterGeometry;
  Ref<GameObject> capacetes;
  Ref<GameObject> helmet;
  Ref<GameObject> externalCharacter;
  float waitTime = 0;
  bool deactivate = false;
  net::NetworkVariable<bool> isSpeedHigh{this, "isSpeedHigh", false};

  // Puts a thrown-off rider back on the bike (the respawn actions call it).
  void Respawn();

  // The fade weight at time t of a fade with this offset (0 in, 1 out).
  static float FadeWeight(int offset, float t);

  Routine AdjustRigWeight(int offset);
  Routine LeftFootIK(int offset);
  Routine LeftFootIdleIK(int offset);

  void reflect(Fields& f) override;
  void start() override;
  void update() override;

 private:
  void clipWatch();
  void placeExternal();
  void showSeated(bool on);
  void holdStandingRider();
  void setCollider(bool on);
  void setFootWeight(GameObject* holder, float w);
  float footWeight(GameObject* holder) const;
  // Where the standing rider got off, held while he is off the bike.
  std::optional<std::pair<Vector3, Quaternion>> standingPose_;
};

}  // namespace moto::game
