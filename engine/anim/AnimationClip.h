#pragma once
// A clip: keyframed local rotations and positions of bones named by their path
// below the animated object ("mixamorig:Hips/mixamorig:Spine"). Keys are
// blended linearly (rotations by normalised lerp) and held past the ends; a
// looping clip wraps its time. File content/anim/clips/<name>.json:
//   {"length": 1.2, "loop": true,
//    "tracks": [{"path": "mixamorig:Hips", "times": [0, 0.6, 1.2],
//                "rotations": [[pitch, yaw, roll], ...],   (Euler degrees, optional)
//                "positions": [[x, y, z], ...]}]}           (optional)
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Math.h"

namespace moto {

struct AnimationTrack {
  std::string path;
  std::vector<float> times;          // ascending
  std::vector<Quaternion> rotations; // one per time, or empty
  std::vector<Vector3> positions;    // one per time, or empty

  Quaternion sampleRotation(float t) const;
  Vector3 samplePosition(float t) const;
};

class AnimationClip {
 public:
  std::string name;
  float length = 1;
  bool loop = true;
  std::vector<AnimationTrack> tracks;

  // Clip time for a state time in seconds: wrapped when looping, held at the end otherwise.
  float clipTime(float seconds) const;

  // Throws std::runtime_error naming what is wrong.
  static std::shared_ptr<AnimationClip> fromJson(const std::string& text, const std::string& name);
  std::string toJson() const;
  // Null when content/anim/clips/<name>.json does not exist; throws for a bad file or name.
  static std::shared_ptr<AnimationClip> loadFromContent(const std::string& contentDir, const std::string& name);
};

}  // namespace moto
