#pragma once
// A keyframed float curve: keys with a value and in/out tangents, cubic Hermite
// between neighbouring keys, held at the first and last key's value outside them.
#include <vector>

namespace moto {

struct Keyframe {
  float time = 0;
  float value = 0;
  float inTangent = 0;
  float outTangent = 0;
};

class Curve {
 public:
  Curve() = default;
  explicit Curve(std::vector<Keyframe> keys);
  // A straight line from (t0, v0) to (t1, v1).
  static Curve linear(float t0, float v0, float t1, float v1);
  static Curve constant(float value);

  float evaluate(float t) const;
  float operator()(float t) const { return evaluate(t); }

  const std::vector<Keyframe>& keys() const { return keys_; }
  void setKeys(std::vector<Keyframe> keys);
  void addKey(Keyframe k);
  bool empty() const { return keys_.empty(); }
  // Sets every key's tangents to the slope through its neighbours (a smooth
  // curve through the points), for content that gives values without tangents.
  void smoothTangents();

 private:
  std::vector<Keyframe> keys_;  // sorted by time
};

}  // namespace moto
