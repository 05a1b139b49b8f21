#pragma once
// The game's own house ads: posters of its bikes, the workshop and the online
// rooms, drawn in code (no downloaded picture) and written as PNG.
#include <cstdint>
#include <string>
#include <vector>

namespace moto::adgen {

struct HouseAd {
  std::string id;
  std::string format;  // "banner" (320x50 shape) or a full-screen format
  int width = 0, height = 0;
  std::string title, line;
  uint32_t sky = 0x1d2b53, ground = 0x202020, accent = 0xff7a00;  // 0xRRGGBB
  std::string scene = "bike";  // "bike", "workshop" or "online"
};

// The poster as PNG bytes. `fontFile`: a TrueType font; empty: DejaVu Sans Bold.
std::vector<uint8_t> renderHouseAd(const HouseAd& ad, const std::string& fontFile = "");

// The house ads the game ships with; the bikes' banner counts and names
// `bikes` (the carousel's bikes, as bikesOfMenu reads them).
std::vector<HouseAd> standardHouseAds(const std::vector<std::string>& bikes = {});

// The display names of the menu scene's bikes, in the carousel's order; empty
// (with `error` said) when the scene can't be read.
std::vector<std::string> bikesOfMenu(const std::string& menuSceneFile, std::string& error);

}  // namespace moto::adgen
