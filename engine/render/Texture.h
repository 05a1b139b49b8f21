#pragma once
// An RGBA image for materials: made in code or read from a PNG in
// content/materials.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Math.h"

namespace moto {

class Texture {
 public:
  std::string name;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // RGBA8, top row first
  bool repeat = true;           // wrap (tiling) or clamp at the edges
  bool smooth = true;           // filtered and mipmapped, or nearest texel

  void markChanged() { ++version_; }
  uint32_t version() const { return version_; }
  Color pixel(int x, int y) const;
  void setPixel(int x, int y, const Color& c);

  static std::shared_ptr<Texture> solid(const Color& c, int size = 1);
  // `cells` squares per side.
  static std::shared_ptr<Texture> checker(int size, int cells, const Color& a, const Color& b);
  // A white disc fading to transparent at its rim (particles).
  static std::shared_ptr<Texture> softDisc(int size);
  // A built-in texture by content name ("White", "Checker", "Checker(16)"), or null.
  static std::shared_ptr<Texture> builtIn(std::string_view description);
  static std::shared_ptr<Texture> fromPng(const std::vector<uint8_t>& bytes, std::string& error);

 private:
  uint32_t version_ = 1;
};

}  // namespace moto
