/*
 * Turns a crash into a thrown rider and back again. On the owner, crashTest raises the networked
 * flag `dislodged`; on each peer, update compares that flag with the value of the frame before and
 * runs crashReaction or recovery, a mirrored pair that swaps colliders, driving, centre of mass,
 * ragdoll and camera. The flag's change callback separately resets the selected maneuver and, on
 * the server, clears networked ragdolls. BikeStand stands apart from this: a routine that leans
 * the bike over and freezes it, or stands it up.
 */
#include "game/rider/mlkcaido.h"

#include <cmath>

#include "engine/physics/BoxCollider.h"
#include "engine/physics/ConfigurableJoint.h"
#include "engine/render/Camera.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/SphereCollider.h"
#include "engine/scene/World.h"
#include "game/camera/CameraHolder.h"
#include "game/camera/mudancasfilmadora.h"
#include "game/camera/filmagens.h"
#include "game/motorcycle/fisicaandamoto.h"
#include "game/rider/Manobra.h"
#include "game/rider/fazacrobacias.h"
#include "game/rider/foiprochao2.h"
#include "net/NetValue.h"
#include "net/NetworkObject.h"

namespace moto::game {

namespace {
constexpr float kRadToDeg = 57.29577951f;
}

// Measures the angle between the forward axis and the same heading laid flat: for euler(30, 90, 0)
// the flat heading points along +x and the result is 30.
float mlkcaido::PitchAngle(const Quaternion& q) {
  const Vector3 f = q * Vector3::forward();
  const Vector3 h = Quaternion::euler(0, q.eulerAngles().y, 0) * Vector3::forward();
  const float d = std::sqrt(f.sqrMagnitude() * h.sqrMagnitude());
  if (d < 1e-15f) return 0;
  // Rounding can push the quotient just past 1, where acos gives NaN, hence the clamp.
  return std::acos(std::clamp(Vector3::dot(f, h) / d, -1.0f, 1.0f)) * kRadToDeg;
}

void mlkcaido::reflect(Fields& f) {
  f("onBike", onBike);
  f("impactThreshold", impactThreshold);
  f("angularThreshold", angularThreshold);
  f("ragdollPrefab", ragdollPrefab);
  f("inactiveColliders", inactiveColliders);
  f("AngleLimit", AngleLimit);
}

void mlkcaido::awake() {
  registerServerRpc(kSpawnRagdollServerRpc, true,
                    [this](net::ByteReader& args, net::ClientId sender) { serverSpawnRagdoll(args, sender); });
  registerServerRpc(kDespawnRagdollServerRpc, true,
                    [this](net::ByteReader& args, net::ClientId sender) { serverDespawnRagdolls(args, sender); });
}

// The write order (position, rotation, id) must match the read order in serverSpawnRagdoll, which
// also refuses leftover bytes.
void mlkcaido::SpawnRagdollServerRpc(const Vector3& pos, const Quaternion& rot, int32_t clientID) {
  net::ByteWriter args;
  net::netWrite(args, pos);
  net::netWrite(args, rot);
  args.varI(clientID);
  callServerRpc(kSpawnRagdollServerRpc, args);
}

void mlkcaido::DespawnRagdollServerRpc(int32_t clientID) {
  net::ByteWriter args;
  args.varI(clientID);
  callServerRpc(kDespawnRagdollServerRpc, args);
}

namespace {
// How far from the server's copy of the bike a networked ragdoll may be made:
// the rider is thrown from the bike, and the owner's pose reaches the server a
// tick or two late.
constexpr float kRagdollReach = 8.0f;
}  // namespace

// Collects into a list first, so despawnNetworkedRagdolls can destroy the objects without
// disturbing a search in progress.
std::vector<net::NetworkObject*> mlkcaido::networkedRagdollsOf(net::ClientId owner) const {
  std::vector<net::NetworkObject*> out;
  for (foiprochao2* b : world().findObjectsOfType<foiprochao2>(true)) {
    // The local crash ragdolls are no networked objects and don't count.
    auto* no = b->gameObject().getComponent<net::NetworkObject>();
    if (no && no->isSpawned() && no->ownerClientId() == owner && static_cast<net::ClientId>(b->OwnerClientId) == owner)
      out.push_back(no);
  }
  return out;
}

void mlkcaido::serverSpawnRagdoll(net::ByteReader& args, net::ClientId sender) {
  Vector3 pos;
  Quaternion rot;
  net::netRead(args, pos);
  net::netRead(args, rot);
  args.varI();  // the caller's id: the ragdoll belongs to this bike's owner whatever it says
  if (!args.ok() || !args.atEnd()) return args.fail("malformed arguments");
  // A bike without a template returns quietly, so the caller isn't charged with a bad message.
  if (ragdollPrefab.empty()) return;
  // One networked ragdoll per player, only while the rider is thrown, and
  // where the bike is: anything else is a client making objects at will.
  if (!dislodged.value()) return args.fail("a ragdoll while the rider is on the bike");
  if (!networkedRagdollsOf(sender).empty()) return args.fail("a second ragdoll");
  // The finite test has to be there: a NaN position gives a NaN distance, which is not greater
  // than the reach and would pass.
  if (!std::isfinite(pos.x) || !std::isfinite(pos.y) || !std::isfinite(pos.z) ||
      Vector3::distance(pos, transform().position()) > kRagdollReach)
    return args.fail("a ragdoll away from the bike");
  // This is the squared length, so lengths from about 0.71 to 1.41 are normalized. An all-zero or
  // NaN rotation fails the comparison and becomes identity.
  const float len = Quaternion::dot(rot, rot);
  rot = len > 0.5f && len < 2.0f ? rot.normalized() : Quaternion::identity();
  GameObject* r = world().instantiate(ragdollPrefab, pos, rot);
  if (!r) return;
  auto* no = r->getComponent<net::NetworkObject>();
  if (!no) {
    world().log().error("The ragdoll template '" + ragdollPrefab.name + "' has no NetworkObject");
    world().destroy(r);
    return;
  }
  // The builder finds its bike by this id when it starts; so do the other
  // peers' copies, from the object's owner.
  if (auto* b = r->getComponent<foiprochao2>()) b->OwnerClientId = ownerClientId();
  // Both ids must be set to the owner: networkedRagdollsOf counts a ragdoll only if the object's
  // owner and the builder's id agree, and the one-per-player limit and the clean-up rest on that.
  no->spawn(ownerClientId());
}

void mlkcaido::serverDespawnRagdolls(net::ByteReader& args, net::ClientId sender) {
  const int64_t clientID = args.varI();
  if (!args.ok() || !args.atEnd()) return args.fail("malformed arguments");
  // The id comes from the caller: it names nobody's ragdolls but the caller's own.
  if (clientID != static_cast<int32_t>(sender)) return args.fail("a despawn of another player's ragdolls");
  despawnNetworkedRagdolls(sender);
}

void mlkcaido::despawnNetworkedRagdolls(net::ClientId owner) {
  for (net::NetworkObject* no : networkedRagdollsOf(owner)) {
    no->despawn();
    world().destroy(&no->gameObject());
  }
}

// prevDislodged starts from the current flag, so update reacts only to changes after this point.
void mlkcaido::start() {
  fisicaandamoto = gameObject().getComponent<game::fisicaandamoto>();
  rb = gameObject().getComponent<Rigidbody>();
  prevDislodged = dislodged.value();
  mac = gameObject().getComponent<fazacrobacias>();
  subscription_ = dislodged.onValueChanged.subscribe([this](const bool& a, const bool& b) { onDislodgedChanged(a, b); });
}

// The callback captures this, so it must go before the component does. The local ragdoll is an
// object of its own in the world and would otherwise outlive the bike.
void mlkcaido::onDestroy() {
  dislodged.onValueChanged.unsubscribe(subscription_);
  if (GameObject* r = instantiatedRagdoll.get()) world().destroy(r);
}

// The order matters: prevDislodged is stored before crashTest runs, so a crash found now is still
// a change on the next update, where the owner reacts to it. wheelieAngle is refreshed first
// because crashTest reads it.
void mlkcaido::update() {
  if (dislodged.value() != prevDislodged) {
    if (dislodged.value()) crashReaction();
    else recovery();
  }
  prevDislodged = dislodged.value();
  wheelieAngle = PitchAngle(transform().rotation());
  if (isOwner() && !dislodged.value()) crashTest();
}

void mlkcaido::crashTest() {
  if (!rb) return;
  const float dt = world().time().deltaTime();
  const float speed = rb->velocity().magnitude();
  const Quaternion q = transform().rotation();
  // lastSpeed keeps following the bike during the safe period, so the first real test compares
  // neighbouring frames and not the 0 that recovery left.
  if (safeTime > 0) {
    safeTime -= dt;
    lastSpeed = speed;
    return;
  }
  bool crash = false;
  // A jump either way counts: with a threshold of 10, going from 18 to 7 in one frame is a change
  // of 11 and a crash.
  if (std::fabs(lastSpeed - speed) > impactThreshold) {
    crash = true;  // lastSpeed stays: the speed test compares frame to frame
  } else {
    lastSpeed = speed;
    if (wheelieAngle > AngleLimit) {
      crash = true;
    } else if (lastV) {
      // q and -q are the same rotation, so the sign of the dot product is dropped. Above 0.999999
      // the turn is under about 0.17 degrees and is taken as none.
      const float d = std::min(std::fabs(Quaternion::dot(q, *lastV)), 1.0f);
      const float angle = d > 0.999999f ? 0.0f : 2 * std::acos(d) * kRadToDeg;
      // Degrees per second: 8 degrees in 1/60 s is 480, past the default 400. A frame of zero
      // length is skipped, as it has no rate.
      if (dt > 0 && angle / dt > angularThreshold) crash = true;
    }
  }
  if (crash) {
    dislodged = true;
    lastV.reset();
  } else {
    lastV = q;
  }
}

void mlkcaido::setWheelColliders(bool on) {
  if (!fisicaandamoto) return;
  for (const Ref<GameObject>* w : {&fisicaandamoto->motoGeometry.fPhysicsWheel, &fisicaandamoto->motoGeometry.rPhysicsWheel}) {
    // A missing wheel object is logged like a missing collider, and the other wheel is still
    // switched.
    SphereCollider* c = *w ? (*w)->getComponent<SphereCollider>() : nullptr;
    if (!c) {
      world().log().error(describe() + ": a physics wheel has no sphere collider");
      continue;
    }
    c->setEnabled(on);
  }
}

// leanMotion_ holds the joint's own roll motion and also marks it as released. A second release
// doesn't overwrite it with Free, and holding a joint that was never released changes nothing, so
// an upright bike isn't turned.
void mlkcaido::setLeanHeld(bool held) {
  auto* joint = gameObject().getComponent<ConfigurableJoint>();
  if (!joint) return;
  if (!held) {
    if (!leanMotion_) leanMotion_ = static_cast<int>(joint->angularZMotion());
    joint->setAngularZMotion(ConfigurableJointMotion::Free);
  } else if (leanMotion_) {
    joint->setAngularZMotion(static_cast<ConfigurableJointMotion>(*leanMotion_));
    leanMotion_.reset();
    // The bike may lie on its side: stand it up where it lies, heading kept.
    const Vector3 e = transform().eulerAngles();
    transform().setRotation(Quaternion::euler(e.x, e.y, 0));
    // Spin picked up in the fall would otherwise carry on under the restored joint.
    if (rb) rb->setAngularVelocity({});
  }
}

// Camera 1 stays on and changes its target, to the ragdoll's first child or back to the bike's
// body; camera 2 is switched off while the rider is thrown. Call it with true only after the
// ragdoll exists.
void mlkcaido::pointCamera(bool atRagdoll) {
  Transform* canvas = transform().find("Canvas CAMERA");
  mudancasfilmadora* sw = canvas ? canvas->gameObject().getComponent<mudancasfilmadora>() : nullptr;
  if (!sw) return;
  if (sw->isCamera1Active) {
    filmagens* follow = sw->camera1 ? sw->camera1->gameObject().getComponent<filmagens>() : nullptr;
    if (!follow) return;
    if (atRagdoll) {
      GameObject* r = instantiatedRagdoll.get();
      if (r && r->transform().childCount() > 0) follow->target = &r->transform().child(0)->gameObject();
    } else if (fisicaandamoto && fisicaandamoto->rb) {
      follow->target = &fisicaandamoto->rb->gameObject();
    }
  } else if (sw->camera2) {
    sw->camera2->gameObject().setActive(!atRagdoll);
  }
}

// With inactiveColliders the swap is immediate: wheel spheres off, the substitute colliders on,
// driving off. Without them only driving stops, a quarter of a second later.
void mlkcaido::crashReaction() {
  if (inactiveColliders) {
    setWheelColliders(false);
    inactiveColliders->setActive(true);
    if (fisicaandamoto) fisicaandamoto->setEnabled(false);
  } else {
    startRoutine(ControladorDaMotoToggle(false));
  }
  // Nobody holds a thrown rider's bike up: the lean joint lets go of its roll,
  // so it falls and slides to rest instead of circling on at its last lean.
  if (isOwner()) setLeanHeld(false);
  // The driving centre of mass gives way to the middle of the box while the bike tumbles; recovery
  // puts centerOfMassOffset back.
  if (rb) {
    if (auto* box = gameObject().getComponent<BoxCollider>()) rb->setCenterOfMass(box->center());
    else world().log().error(describe() + ": the bike has no box collider to put its centre of mass in");
  }
  if (!ragdollPrefab.empty()) {
    GameObject* r = world().instantiate(ragdollPrefab, transform().position(), transform().rotation());
    instantiatedRagdoll = r;
    if (r)
      if (auto* b = r->getComponent<foiprochao2>()) b->OwnerClientId = ownerClientId();
  }
  if (isOwner()) {
    // Only the owner switches on the ragdoll's camera, so other players' views are left alone.
    if (GameObject* r = instantiatedRagdoll.get())
      if (auto* h = r->getComponent<CameraHolder>(); h && h->camera) h->camera->setActive(true);
    pointCamera(true);
  }
}

void mlkcaido::recovery() {
  if (inactiveColliders) {
    setWheelColliders(true);
    inactiveColliders->setActive(false);
    if (fisicaandamoto) fisicaandamoto->setEnabled(true);
  } else {
    startRoutine(ControladorDaMotoToggle(true));
  }
  if (isOwner()) setLeanHeld(true);
  if (rb && fisicaandamoto) rb->setCenterOfMass(fisicaandamoto->centerOfMassOffset);
  if (GameObject* r = instantiatedRagdoll.get()) world().destroy(r);
  instantiatedRagdoll.reset();
  // These three go together. With lastSpeed at 0 and no safe time, a bike already moving at 12
  // would count as a new crash; the empty lastV also keeps the turn test from comparing with a
  // rotation from before the throw.
  safeTime = 5;
  lastSpeed = 0;
  lastV.reset();
  if (isOwner()) pointCamera(false);
}

void mlkcaido::onDislodgedChanged(bool, bool current) {
  // The networked ragdoll lasts as long as the throw it shows.
  if (!current && isServer() && isSpawned()) despawnNetworkedRagdolls(ownerClientId());
  if (!mac) return;
  // Runs for a throw and for a recovery alike. The index is networked and may be -1 or past the
  // end of this peer's list, so it is checked before use.
  const int a = mac->active.value();
  if (a != -1 && a >= 0 && a < static_cast<int>(mac->manobras.size()))
    if (Manobra* m = mac->manobras[static_cast<size_t>(a)].get()) m->ResetMember();
}

Routine mlkcaido::ControladorDaMotoToggle(bool toggle) {
  co_await WaitForSeconds{0.25f};
  // The reference is tested after the wait, since the component may have gone meanwhile.
  if (fisicaandamoto) fisicaandamoto->setEnabled(toggle);
}

// Instruction 1 stands the bike up and gives it back to physics, 0 leans it over and freezes it;
// other values do nothing. Each loop runs for about 0.2 s, as its counter grows by 5 a second.
Routine mlkcaido::BikeStand(int instruction) {
  game::fisicaandamoto* bike = fisicaandamoto.get();
  Transform& t = transform();
  auto E = [](float a, float b, float c) { return Quaternion::euler(a, b, c); };
  if (instruction == 1) {
    for (float s = 0;;) {
      s += 5 * world().time().deltaTime();
      // The angles are read anew each frame, so only the roll is driven to 0 while pitch and
      // heading stay as they are.
      Vector3 e = t.eulerAngles();
      t.setRotation(Quaternion::lerp(t.rotation(), E(e.x, e.y, 0), s));
      co_await NextFrame{};
      if (s > 1) break;
    }
    if (bike) bike->setEnabled(true);
    if (rb) rb->setConstraints(RigidbodyConstraints::None);
  } else if (instruction == 0) {
    for (float s = 0;;) {
      s += 5 * world().time().deltaTime();
      if (bike) bike->customSteerAxis = -s;
      co_await NextFrame{};
      if (s > 1) break;
    }
    if (bike) bike->setEnabled(false);
    co_await WaitForSeconds{1.0f};
    for (float l = 0;;) {
      l += 5 * world().time().deltaTime();
      Vector3 e = t.eulerAngles();
      t.setRotation(E(e.x, e.y, 5 * l));
      co_await NextFrame{};
      if (l > 1) break;
    }
    Vector3 e = t.eulerAngles();
    // The counter overshoots: at 0.03 s a frame it ends at 1.05, a lean of 5.25 degrees. This sets
    // exactly 5 before the body is frozen in place.
    t.setRotation(E(e.x, e.y, 5));
    if (rb) rb->setConstraints(RigidbodyConstraints::FreezeAll);
  }
}

}  // namespace moto::game
