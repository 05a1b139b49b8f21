#pragma once
// Creatives come from outside the game, so every one is checked before it is
// drawn: it must be a PNG (by its bytes, whatever it is called), of the size the
// ad server declared, within what its ad format can show, and not too large.
#include <cstdint>
#include <string>
#include <vector>

#include "adsdk/AdTypes.h"

namespace moto::ads {

constexpr size_t kMaxCreativeBytes = 4u << 20;

struct CreativeImage {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

// Empty when the creative passes and `out` holds its pixels; else what is wrong.
std::string checkCreative(const std::vector<uint8_t>& bytes, AdFormat format, int declaredWidth, int declaredHeight,
                          CreativeImage& out);

// A creative id names its file in the cache: letters, digits, '-' and '_', 1..64 of them.
bool isCacheableCreativeId(const std::string& id);

}  // namespace moto::ads
