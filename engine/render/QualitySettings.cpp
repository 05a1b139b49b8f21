/*
 * Holds the fixed table of quality levels and keeps the stored index inside it, so that current()
 * can index the table without a check of its own.
 */
#include "engine/render/QualitySettings.h"

namespace moto {

namespace {
const QualityLevel kLevels[QualitySettings::kLevelCount] = {
    // name     shadow map  kernel  distance  MSAA  particles  anisotropy
    {"High", 2048, 3, 120.0f, 4, 1.0f, 8},
    {"Medium", 1024, 2, 70.0f, 2, 0.6f, 2},
    {"Low", 512, 1, 35.0f, 0, 0.3f, 1},
};
}  // namespace

void QualitySettings::setLevel(int level) { level_ = level < 0 ? 0 : (level >= kLevelCount ? kLevelCount - 1 : level); }

const QualityLevel* QualitySettings::levels() { return kLevels; }

// An index outside the table gives an empty string instead of being clamped as in setLevel.
const char* QualitySettings::levelName(int level) {
  return level >= 0 && level < kLevelCount ? kLevels[level].name.c_str() : "";
}

}  // namespace moto
