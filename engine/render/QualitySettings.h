#pragma once
// Quality levels of one World: 0 high, 1 medium, 2 low. Each trades shadow
// resolution and softness, anti-aliasing and detail (shadow distance, particle
// density, texture filtering). Not persisted: a new World starts at
// kDefaultLevel. Shadows can also be switched off for every light at once.
#include <string>

namespace moto {

struct QualityLevel {
  std::string name;
  int shadowResolution;  // texels per side of the shadow map
  int shadowKernel;      // soft shadows: taps per side of the filter (1 = hardware 2x2 only)
  float shadowDistance;  // metres from the camera that shadows reach
  int msaaSamples;       // 0 = no multisampling
  float particleDensity; // fraction of particles emitted
  int anisotropy;        // texture filtering (1 = plain trilinear)
};

class QualitySettings {
 public:
  static constexpr int kLevelCount = 3;
  static constexpr int kDefaultLevel = 0;

  int level() const { return level_; }
  // Clamped to 0..2.
  void setLevel(int level);
  const QualityLevel& current() const { return levels()[level_]; }
  static const QualityLevel* levels();
  static const char* levelName(int level);

  bool shadows() const { return shadows_; }
  void setShadows(bool on) { shadows_ = on; }

 private:
  int level_ = kDefaultLevel;
  bool shadows_ = true;
};

}  // namespace moto
