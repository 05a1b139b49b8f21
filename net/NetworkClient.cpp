// What a client takes from the host (welcome, refusal, spawns, despawns), and
// the apply of variables and transform states, which the server also uses for
// what owners send.
#include "net/NetworkManager.h"

#include "engine/platform/AppServices.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/World.h"
#include "net/NetworkBehaviour.h"
#include "net/NetworkObject.h"
#include "net/NetworkTransform.h"
#include "net/NetworkVariable.h"

namespace moto::net {

using proto::Msg;

namespace {
// More objects than any room of players makes: a host that sends more is broken.
constexpr size_t kMaxObjects = 1024;
}  // namespace

// A message that doesn't fit the session's state is counted, logged within the limit and dropped;
// the session goes on. Until the welcome has set the client id, only a welcome or a refusal is
// accepted.
void NetworkManager::handleClientMessage(Msg type, ByteReader& r) {
  auto bad = [&](const std::string& what) {
    ++malformed_;
    logLimited("Dropped a message from the host: " + what);
  };
  if (!isConnectedClient() && type != Msg::Welcome && type != Msg::Refuse) return bad("a message before the welcome");
  switch (type) {
    case Msg::Welcome: {
      if (isConnectedClient()) return bad("a second welcome");
      uint64_t id = r.varU();
      uint64_t rate = r.varU(1000, "a tick rate");
      // The server's own id can't be given to a client, and a rate of 0 would make the tick period
      // in advance() infinite, so no tick would ever come.
      if (!r.ok() || id == kServerClientId || rate == 0) return bad("a malformed welcome");
      localClientId_ = id;
      tickRate_ = static_cast<int>(rate);
      state_ = SessionState::Joined;
      clients_ = {id};
      world_.log().info("Joined as client " + std::to_string(id));
      onClientConnected.raise(id);
      return;
    }
    case Msg::Refuse: {
      if (isConnectedClient()) return bad("a refusal after the welcome");
      std::string reason = r.text(proto::kMaxReasonText);
      // An unreadable reason still counts as a refusal, so the join ends now with a stock text.
      if (!r.ok()) reason = "refused by the host";
      refused_ = reason;
      endReason_ = reason;
      world_.log().error("The host refused to let us in: " + reason);
      endSession(true);
      return;
    }
    case Msg::Spawn:
      clientSpawn(r);
      return;
    case Msg::Despawn: {
      uint64_t id = r.varU();
      NetworkObject* o = r.ok() ? spawnedObject(id) : nullptr;
      if (!o) return bad("a despawn of an object that does not exist");
      o->despawn();
      world_.destroy(&o->gameObject());
      return;
    }
    case Msg::Variables: {
      uint64_t id = r.varU();
      NetworkObject* o = r.ok() ? spawnedObject(id) : nullptr;
      if (!o) return bad("changes to an object that does not exist");
      // The owner is the source of its variables; taking them from the host would overwrite newer
      // local values.
      if (o->isOwner()) return bad("changes to an object this peer owns");
      if (!readVariables(*o, r, true)) return bad("malformed changes");
      return;
    }
    case Msg::Transform: {
      uint64_t id = r.varU();
      NetworkObject* o = r.ok() ? spawnedObject(id) : nullptr;
      // Not counted as bad: transforms travel unreliably, so one may overtake the reliable spawn
      // or trail behind the despawn.
      if (!o) return;
      NetworkTransform* nt = o->networkTransform();
      if (!nt || nt->hasAuthority()) return bad("a transform of an object this peer moves");
      if (!readState(*o, *nt, r)) return bad("a malformed transform");
      return;
    }
    default:
      return bad("a message of type " + std::to_string(static_cast<int>(type)) + " that the host doesn't send");
  }
}

// Works in two steps: each value is read and held, then all are committed or all discarded. With
// `commit` false the values of a good message stay held, and the caller has to settle them.
bool NetworkManager::readVariables(NetworkObject& o, ByteReader& r, bool commit) {
  const auto& vars = o.variables();
  // Also keeps size() - 1 below from wrapping round at zero.
  if (vars.empty()) return false;
  uint64_t count = r.varU(vars.size(), "a count of changes");
  std::vector<NetworkVariableBase*> read;
  for (uint64_t i = 0; i < count && r.ok(); ++i) {
    // A slot is the index in variables(), as sendChanges() writes it; with three variables, 0 to 2
    // are valid.
    uint64_t slot = r.varU(vars.size() - 1, "a variable slot");
    if (!r.ok() || !vars[slot]->read(r)) {
      r.fail("a value out of range");
      break;
    }
    read.push_back(vars[slot]);
  }
  // A count of zero is refused as well, since a sender with no changes sends no message.
  if (!r.ok() || count == 0) {
    // Nothing of a damaged message is applied.
    for (NetworkVariableBase* v : read) v->discard();
    return false;
  }
  if (commit)
    for (NetworkVariableBase* v : read) v->commit();
  return true;
}

// Reads a tick, a flag byte, the pose if flagged, then slot and value pairs. When `relay` is given
// and boundOwnerState() agrees, the message to pass on is written there; otherwise it is left
// untouched.
bool NetworkManager::readState(NetworkObject& o, NetworkTransform& nt, ByteReader& r, ByteWriter* relay) {
  NetworkTransform::State st;
  st.tick = r.varU();
  const uint8_t flags = r.u8();
  st.hasPose = (flags & proto::kStateHasPose) != 0;
  st.teleport = (flags & proto::kStateTeleport) != 0;
  if (st.teleport && !st.hasPose) r.fail("a jump without a pose");
  if (st.hasPose) {
    st.position = proto::readPosition(r);
    st.rotation = proto::unpackRotation(readU32(r));
  }
  // Marks where the variables begin, so the relay can copy them as raw bytes before they are read
  // here.
  const uint8_t* afterPose = r.where();
  if (relay && r.ok() && nt.boundOwnerState(st, clock_)) {
    // The same message with the pose the server takes: what follows the pose is kept as it came.
    relay->varU(o.networkObjectId());
    relay->varU(st.tick);
    // The upper six bits go on unchanged, so the variable count still matches the bytes copied
    // below.
    relay->u8(static_cast<uint8_t>(flags & ~proto::kStateTeleport));
    proto::writePosition(*relay, st.position);
    writeU32(*relay, proto::packRotation(st.rotation));
    relay->bytes(afterPose, r.remaining());
  }
  // The two low bits are flags and the rest is the count: a byte of 13 (binary 1101) means three
  // variables.
  const unsigned count = flags >> 2;
  const auto& vars = o.variables();
  // Only the owner's values ride with the pose, and only those declared so.
  if (count > 0 && (vars.empty() || o.isOwner())) r.fail("variables this peer may not take");
  std::vector<NetworkVariableBase*> read;
  for (unsigned i = 0; i < count && r.ok(); ++i) {
    const uint64_t slot = r.varU(vars.size() - 1, "a variable slot");
    if (!r.ok()) break;
    if (!vars[slot]->withPose()) r.fail("a variable that does not ride with the pose");
    else if (vars[slot]->read(r)) read.push_back(vars[slot]);
  }
  // applyState() runs only for a message that read well. A stale state is discarded yet still
  // returns true, since arriving late is no fault of the sender.
  const bool fresh = r.ok() && nt.applyState(st, clock_);
  // Nothing of a damaged message is applied, nor anything older than what this peer has.
  for (NetworkVariableBase* v : read) {
    if (fresh) v->commit();
    else v->discard();
  }
  return r.ok();
}

// Reads the fields in the order writeSpawn() writes them. The cheap checks come before anything is
// instantiated, so a refused spawn leaves nothing in the world.
void NetworkManager::clientSpawn(ByteReader& r) {
  uint64_t id = r.varU();
  uint32_t prefab = readU32(r);
  uint64_t owner = r.varU();
  uint8_t flags = r.u8();
  Vector3 pos;
  Quaternion rot;
  netRead(r, pos);
  netRead(r, rot);
  // Only the player bit is defined in the flags, so a value above 1 is malformed.
  if (!r.ok() || flags > 1 || id == 0) {
    ++malformed_;
    return logLimited("Dropped a malformed spawn from the host");
  }
  if (objects_.size() >= kMaxObjects) {
    ++malformed_;
    return logLimited("Dropped a spawn: " + std::to_string(kMaxObjects) + " objects exist already");
  }
  if (spawnedObject(id)) {
    ++malformed_;
    return logLimited("Dropped a spawn of object " + std::to_string(id) + ", which exists already");
  }
  auto it = prefabs_.find(prefab);
  if (it == prefabs_.end()) {
    ++malformed_;
    return logLimited("Dropped a spawn of an unknown template (id " + std::to_string(prefab) + ")");
  }
  // This is the squared length. A rotation far from unit length, such as all zeros, can't be
  // normalised sensibly and becomes the identity; small rounding errors are normalised away.
  float len = rot.x * rot.x + rot.y * rot.y + rot.z * rot.z + rot.w * rot.w;
  if (len < 0.5f || len > 2.0f) rot = Quaternion::identity();
  GameObject* g = world_.instantiate(it->second, pos, rot.normalized());
  if (!g) return;
  NetworkObject* o = g->getComponent<NetworkObject>();
  if (!o) {
    world_.destroyImmediate(g);
    return logLimited("The template '" + it->second + "' has no NetworkObject");
  }
  const auto& vars = o->variables();
  // The variables exist only once the template is instantiated, so this part is checked late. A
  // spawn carries every variable in order without slots, hence the count must match exactly.
  uint64_t count = r.varU();
  bool good = r.ok() && count == vars.size();
  for (size_t i = 0; good && i < vars.size(); ++i) good = vars[i]->read(r);
  if (!good) {
    for (NetworkVariableBase* v : vars) v->discard();
    ++malformed_;
    world_.destroyImmediate(g);
    return logLimited("Dropped a spawn of '" + it->second + "': its state does not fit the template");
  }
  // The values are committed before the object joins the session, so it starts with the host's
  // state and not the template's defaults.
  for (NetworkVariableBase* v : vars) v->commit();
  o->spawnReplica(id, owner, flags & 1);
}

}  // namespace moto::net
