#include "net/NetworkTransform.h"

#include <algorithm>
#include <cmath>

#include "engine/physics/Rigidbody.h"
#include "engine/scene/World.h"
#include "net/NetworkObject.h"
#include "net/Protocol.h"

namespace moto::net {

namespace {
constexpr size_t kMaxBuffered = 64;
}  // namespace

void NetworkTransform::reflect(Fields& f) {
  f("interpolationDelay", interpolationDelay);
  f("maxExtrapolation", maxExtrapolation);
  f("teleportDistance", teleportDistance);
  f("maxOwnerSpeed", maxOwnerSpeed);
}

bool NetworkTransform::boundOwnerState(State& s, double now) {
  if (maxOwnerSpeed <= 0 || !s.hasPose) return false;
  // The owner earns distance at the speed limit as time goes by and spends it
  // moving; half a second of it can be saved up, for states that were held up
  // and arrive together.
  constexpr double kSaved = 0.5;
  const Vector3 from = ownerPose_ ? *ownerPose_ : transform().position();
  const double since = ownerPose_ ? std::max(0.0, now - ownerPoseAt_) : kSaved;
  ownerReach_ = std::min(ownerReach_ + maxOwnerSpeed * static_cast<float>(since), maxOwnerSpeed * static_cast<float>(kSaved));
  const float d = (s.position - from).magnitude();
  bool bounded = false;
  if (s.teleport && OnOwnerJump(s.position)) {
    ownerReach_ = maxOwnerSpeed * static_cast<float>(kSaved);
  } else if (!(d <= ownerReach_)) {
    s.position = d > 0 && std::isfinite(d) ? from + (s.position - from) * (ownerReach_ / d) : from;
    s.teleport = false;
    ownerReach_ = 0;
    bounded = true;
  } else {
    ownerReach_ -= d;
  }
  ownerPose_ = s.position;
  ownerPoseAt_ = now;
  return bounded;
}

bool NetworkTransform::hasAuthority() {
  if (!isSpawned() || !networkManager().isListening()) return true;
  return OnIsServerAuthoritative() ? isServer() : isOwner();
}

void NetworkTransform::Teleport(const Vector3& position, const Quaternion& rotation) {
  transform().setPositionAndRotation(position, rotation);
  teleportPending_ = true;
}

void NetworkTransform::onNetworkSpawn() {
  buffer_.clear();
  ownerPose_.reset();
  haveTick_ = false;
  offset_.reset();
  teleportPending_ = true;
  refreshBodies();
}

void NetworkTransform::refreshBodies() {
  // Another peer simulates it: its bodies only follow what arrives, so its
  // joints no longer pull the parts about, and they shove nothing here (a
  // pose that arrives inside this peer's bike would throw it aside; touches
  // still reach scripts, as a trigger's do).
  bool follow = !hasAuthority();
  if (follow == kinematicSet_) return;
  kinematicSet_ = follow;
  for (Rigidbody* rb : gameObject().getComponentsInChildren<Rigidbody>(true)) {
    if (follow) {
      rb->setVelocity({});
      rb->setAngularVelocity({});
    }
    rb->setIsKinematic(follow);
    rb->setContactResponse(!follow);
  }
}

bool NetworkTransform::takePose(State& out, double now) {
  const Vector3 p = transform().position();
  const Quaternion q = transform().rotation();
  if (!teleportPending_ && (p - sentPosition_).magnitude() > teleportDistance) teleportPending_ = true;
  const bool still = p == sentPosition_ && q == sentRotation_;
  if (still && !teleportPending_ && now - sentAt_ < keepAliveInterval) return false;
  out.hasPose = true;
  out.teleport = teleportPending_;
  out.position = p;
  out.rotation = q;
  teleportPending_ = false;
  sentPosition_ = p;
  sentRotation_ = q;
  sentAt_ = now;
  return true;
}

bool NetworkTransform::applyState(const State& s, double now) {
  // Sequenced: a state older than the newest one is of no use.
  if (haveTick_ && s.tick <= lastTick_) return false;
  haveTick_ = true;
  lastTick_ = s.tick;
  if (!s.hasPose) return true;
  const double senderTime = static_cast<double>(s.tick) / networkManager().tickRate();
  const double sample = now - senderTime;
  // The quickest arrival is the truest offset; it drifts up slowly so that a
  // lasting change of route is followed.
  if (!offset_ || sample < *offset_) offset_ = sample;
  if (s.teleport) buffer_.clear();
  buffer_.push_back({senderTime, s.position, s.rotation, s.teleport});
  while (buffer_.size() > kMaxBuffered) buffer_.pop_front();
  return true;
}

void NetworkTransform::update() {
  if (hasAuthority() || buffer_.empty() || !offset_) return;
  refreshBodies();
  const double now = networkManager().time();
  *offset_ += world().time().unscaledDeltaTime() * 0.002;
  const double at = now - *offset_ - interpolationDelay;
  // Drop what is behind the pair we show from.
  while (buffer_.size() > 2 && buffer_[1].time <= at) buffer_.pop_front();
  const Snapshot& a = buffer_.front();
  Vector3 p;
  Quaternion q;
  if (buffer_.size() == 1 || at <= a.time) {
    p = a.position;
    q = a.rotation;
  } else {
    const Snapshot& b = buffer_[1];
    if (at <= b.time) {
      float t = static_cast<float>((at - a.time) / std::max(1e-6, b.time - a.time));
      p = Vector3::lerp(a.position, b.position, t);
      q = Quaternion::slerp(a.rotation, b.rotation, t);
    } else {
      // Past the newest state: carry on along the last motion for a moment.
      float span = static_cast<float>(b.time - a.time);
      float ahead = static_cast<float>(std::min(at - b.time, static_cast<double>(maxExtrapolation)));
      float t = span > 1e-6f ? ahead / span : 0.0f;
      p = b.position + (b.position - a.position) * t;
      q = Quaternion::slerpUnclamped(a.rotation, b.rotation, 1.0f + std::min(t, 1.0f));
    }
  }
  transform().setPositionAndRotation(p, q.normalized());
}

}  // namespace moto::net
