#pragma once
// A TrueType font baked into a glyph atlas (Latin-1, enough for the players'
// names and chat), for 3D text. The atlas is one channel of coverage.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Math.h"

namespace moto {

class Font {
 public:
  struct Glyph {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // quad relative to the pen, pixels, y down
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;  // atlas coordinates
    float advance = 0;
    bool present = false;
  };
  // One laid-out glyph: a quad in text units (1 = one line), y up, origin at the
  // text's anchor point.
  struct Quad {
    Vector2 min, max;
    Vector2 uvMin, uvMax;
  };

  // Reads and bakes a .ttf file; null with `error` set when it can't.
  static std::shared_ptr<Font> load(const std::string& path, std::string& error, float pixelHeight = 48.0f);

  const std::string& name() const { return name_; }
  float pixelHeight() const { return pixelHeight_; }
  int atlasWidth() const { return atlasWidth_; }
  int atlasHeight() const { return atlasHeight_; }
  const std::vector<uint8_t>& atlas() const { return atlas_; }
  const Glyph& glyph(uint32_t codepoint) const;

  // Lays out UTF-8 text: lines split at '\n', each aligned by `align`
  // (-1 left, 0 centre, 1 right), the block placed so that (anchorX, anchorY)
  // of its box is the origin (0/0 = left/top, 0.5/0.5 = centre, 1/1 = right/bottom).
  // `size` is the block's size in the same units.
  std::vector<Quad> layout(std::string_view utf8, int align, float anchorX, float anchorY, Vector2* size = nullptr) const;

 private:
  std::string name_;
  float pixelHeight_ = 48;
  float ascent_ = 0, lineGap_ = 0, lineHeight_ = 1;
  int atlasWidth_ = 0, atlasHeight_ = 0;
  std::vector<uint8_t> atlas_;
  std::vector<Glyph> glyphs_;  // codepoints 32..255
};

// Decodes UTF-8; malformed bytes come out as '?'.
std::vector<uint32_t> decodeUtf8(std::string_view s);

}  // namespace moto
