/*
 * Poses limbs and body from one phase angle and one blend amount. SetBool picks the blend's
 * target, update eases towards it, and start must come first because it records the rest height
 * that the bob is added to.
 */
#include "game/world/WalkCycle.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Time.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Transform.h"
#include "engine/scene/World.h"

namespace moto::game {

void WalkCycle::SetBool(const std::string& name, bool value) {
  if (name == "walk") walk_ = value;
}

bool WalkCycle::GetBool(const std::string& name) const { return name == "walk" && walk_; }

void WalkCycle::start() {
  if (body) bodyY_ = body->transform().localPosition().y;
}

void WalkCycle::update() {
  const float dt = world().time().deltaTime();
  // Ease in and out over about a quarter of a second.
  amount_ += ((walk_ ? 1.0f : 0.0f) - amount_) * std::clamp(dt * 8, 0.0f, 1.0f);
  // Each step advances the phase by kPi, so at 1.8 steps a second the two-step cycle takes about
  // 1.1 s.
  if (amount_ > 0.001f) phase_ = std::fmod(phase_ + dt * cadence * kPi, 2 * kPi);
  const float s = std::sin(phase_) * amount_;
  auto swing = [](Ref<GameObject>& g, float degrees) {
    if (g) g->transform().setLocalRotation(Quaternion::euler(degrees, 0, 0));
  };
  swing(legLeft, s * stride);
  swing(legRight, -s * stride);
  swing(armLeft, -s * armSwing);
  swing(armRight, s * armSwing);
  if (body) {
    Vector3 p = body->transform().localPosition();
    // Peaks where the sine is zero: the body is highest as the legs pass each other.
    p.y = bodyY_ + std::abs(std::cos(phase_)) * bob * amount_;
    body->transform().setLocalPosition(p);
  }
}

}  // namespace moto::game
