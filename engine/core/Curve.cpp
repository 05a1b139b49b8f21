/*
 * Evaluates a float over time from keys held in time order. The setters keep that order, and
 * evaluation relies on it to find the two keys around a time by binary search and blend them. An
 * empty curve evaluates to 0.
 */
#include "engine/core/Curve.h"

#include <algorithm>
#include <cmath>

namespace moto {

Curve::Curve(std::vector<Keyframe> keys) { setKeys(std::move(keys)); }

Curve Curve::linear(float t0, float v0, float t1, float v1) {
  // With both tangents equal to the line's slope, the cubic reduces to the line. Equal times would
  // divide by zero, so they get slope 0.
  float slope = t1 != t0 ? (v1 - v0) / (t1 - t0) : 0.0f;
  return Curve({{t0, v0, slope, slope}, {t1, v1, slope, slope}});
}

Curve Curve::constant(float value) { return Curve({{0, value, 0, 0}}); }

void Curve::setKeys(std::vector<Keyframe> keys) {
  keys_ = std::move(keys);
  // Stable, so keys that share a time stay in the order given.
  std::stable_sort(keys_.begin(), keys_.end(),
                   [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
}

void Curve::addKey(Keyframe k) {
  // Goes in after any keys with the same time, matching the order setKeys keeps.
  auto it = std::upper_bound(keys_.begin(), keys_.end(), k.time,
                             [](float t, const Keyframe& key) { return t < key.time; });
  keys_.insert(it, k);
}

void Curve::smoothTangents() {
  const size_t n = keys_.size();
  for (size_t i = 0; i < n; ++i) {
    // An end key stands in for its missing neighbour, giving a one-sided slope, and a lone key
    // gets 0. For (0, 0), (1, 4), (4, 6) the middle slope is 6 / 4 = 1.5.
    const Keyframe& prev = keys_[i > 0 ? i - 1 : i];
    const Keyframe& next = keys_[i + 1 < n ? i + 1 : i];
    float dt = next.time - prev.time;
    float slope = dt > 0 ? (next.value - prev.value) / dt : 0.0f;
    keys_[i].inTangent = keys_[i].outTangent = slope;
  }
}

float Curve::evaluate(float t) const {
  if (keys_.empty()) return 0.0f;
  if (t <= keys_.front().time) return keys_.front().value;
  if (t >= keys_.back().time) return keys_.back().value;
  // The two returns above leave t strictly between the end times, so a later key exists and `it -
  // 1` is valid.
  auto it = std::upper_bound(keys_.begin(), keys_.end(), t,
                             [](float time, const Keyframe& key) { return time < key.time; });
  const Keyframe& b = *it;
  const Keyframe& a = *(it - 1);
  float dt = b.time - a.time;
  if (dt <= 0.0f) return b.value;
  // An infinite tangent marks a step: hold the left key's value.
  if (!std::isfinite(a.outTangent) || !std::isfinite(b.inTangent)) return a.value;
  float s = (t - a.time) / dt;
  float s2 = s * s, s3 = s2 * s;
  float h00 = 2 * s3 - 3 * s2 + 1;
  float h10 = s3 - 2 * s2 + s;
  float h01 = -2 * s3 + 3 * s2;
  float h11 = s3 - s2;
  // Tangents are slopes per unit of time, while s runs 0..1 over the segment, so they are scaled
  // by dt.
  return h00 * a.value + h10 * dt * a.outTangent + h01 * b.value + h11 * dt * b.inTangent;
}

}  // namespace moto
