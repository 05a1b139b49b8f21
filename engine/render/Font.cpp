/*
 * Reads a TrueType file, packs characters 32 to 255 into a one-channel atlas with stb_truetype,
 * and lays out text as textured quads. Font::load fills the metrics, the atlas and the glyph table
 * in that order, since the texture coordinates depend on the final atlas height. Font::layout
 * decodes its text with decodeUtf8 and asks glyph() for both measuring and placing, so line widths
 * match what is placed.
 */
#include "engine/render/Font.h"

#include <stb_truetype.h>

#include <fstream>
#include <iterator>

namespace moto {

namespace {
constexpr uint32_t kFirst = 32, kLast = 255;
}

std::vector<uint32_t> decodeUtf8(std::string_view s) {
  std::vector<uint32_t> out;
  out.reserve(s.size());
  const size_t n = s.size();
  for (size_t i = 0; i < n;) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out.push_back(c);
      ++i;
      continue;
    }
    size_t extra;
    uint32_t cp;
    // The lead byte's top bits tell how many bytes follow, and its low bits start the code point.
    // C3 A9 gives 3, then 3 * 64 + 41 = 233.
    if ((c >> 5) == 6) extra = 1, cp = c & 0x1Fu;
    else if ((c >> 4) == 14) extra = 2, cp = c & 0x0Fu;
    else if ((c >> 3) == 30) extra = 3, cp = c & 0x07u;
    else {
      out.push_back('?');
      ++i;
      continue;
    }
    // Checked first, so that s[i + k] stays inside the string when a sequence is cut off at the
    // end.
    bool ok = i + extra < n;
    for (size_t k = 1; ok && k <= extra; ++k) {
      const unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d >> 6) != 2) ok = false;
      else cp = (cp << 6) | (d & 0x3Fu);
    }
    if (!ok) {
      out.push_back('?');
      // Moves on by one byte only, so the bytes after a bad lead are looked at afresh: E2 82 at
      // the end of the text gives two '?'.
      ++i;
      continue;
    }
    out.push_back(cp);
    i += extra + 1;
  }
  return out;
}

std::shared_ptr<Font> Font::load(const std::string& path, std::string& error, float pixelHeight) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "can't read '" + path + "'";
    return nullptr;
  }
  std::vector<unsigned char> ttf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  stbtt_fontinfo info;
  if (ttf.size() < 12 || !stbtt_InitFont(&info, ttf.data(), stbtt_GetFontOffsetForIndex(ttf.data(), 0))) {
    error = "'" + path + "' is not a TrueType font";
    return nullptr;
  }
  auto f = std::make_shared<Font>();
  f->name_ = path;
  f->pixelHeight_ = pixelHeight;
  f->atlasWidth_ = 1024;
  f->atlasHeight_ = 512;
  std::vector<stbtt_packedchar> packed(kLast - kFirst + 1);
  // Tries heights of 512, 1024 and 2048. The atlas is resized and zeroed on each pass, because a
  // failed pass may have drawn some glyphs.
  for (int attempt = 0; attempt < 3; ++attempt) {
    f->atlas_.assign(static_cast<size_t>(f->atlasWidth_ * f->atlasHeight_), 0);
    stbtt_pack_context pc;
    // Stride 0 means tightly packed rows; the 2 pixels of padding keep neighbouring glyphs from
    // bleeding into each other when the atlas is filtered.
    if (!stbtt_PackBegin(&pc, f->atlas_.data(), f->atlasWidth_, f->atlasHeight_, 0, 2, nullptr)) {
      error = "can't bake '" + path + "'";
      return nullptr;
    }
    int ok = stbtt_PackFontRange(&pc, ttf.data(), 0, pixelHeight, static_cast<int>(kFirst),
                                 static_cast<int>(packed.size()), packed.data());
    stbtt_PackEnd(&pc);
    if (ok) break;
    f->atlasHeight_ *= 2;
    if (attempt == 2) {
      error = "'" + path + "' doesn't fit its atlas";
      return nullptr;
    }
  }
  int ascent = 0, descent = 0, gap = 0;
  stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
  float s = stbtt_ScaleForPixelHeight(&info, pixelHeight);
  f->ascent_ = static_cast<float>(ascent) * s;
  f->lineGap_ = static_cast<float>(gap) * s;
  // stb_truetype gives descent as a negative number below the baseline, so subtracting it adds to
  // the height.
  f->lineHeight_ = static_cast<float>(ascent - descent + gap) * s;
  f->glyphs_.resize(packed.size());
  for (size_t i = 0; i < packed.size(); ++i) {
    const stbtt_packedchar& p = packed[i];
    Glyph& g = f->glyphs_[i];
    g.x0 = p.xoff;
    g.y0 = p.yoff;
    g.x1 = p.xoff2;
    g.y1 = p.yoff2;
    g.u0 = static_cast<float>(p.x0) / static_cast<float>(f->atlasWidth_);
    g.v0 = static_cast<float>(p.y0) / static_cast<float>(f->atlasHeight_);
    g.u1 = static_cast<float>(p.x1) / static_cast<float>(f->atlasWidth_);
    g.v1 = static_cast<float>(p.y1) / static_cast<float>(f->atlasHeight_);
    g.advance = p.xadvance;
    // Index 0 is the font's missing glyph. Space counts as present regardless, or glyph() would
    // put a '?' between words.
    g.present = stbtt_FindGlyphIndex(&info, static_cast<int>(kFirst + i)) != 0 || kFirst + i == ' ';
  }
  return f;
}

const Font::Glyph& Font::glyph(uint32_t cp) const {
  static const Glyph none;
  if (cp >= kFirst && cp <= kLast && glyphs_[cp - kFirst].present) return glyphs_[cp - kFirst];
  if (cp == '\t') return glyphs_[0];
  return glyphs_.empty() ? none : glyphs_['?' - kFirst];
}

std::vector<Font::Quad> Font::layout(std::string_view utf8, int align, float anchorX, float anchorY, Vector2* size) const {
  std::vector<Quad> quads;
  std::vector<uint32_t> cps = decodeUtf8(utf8);
  // Split into lines and measure each.
  struct Line {
    size_t begin, end;
    float width;
  };
  std::vector<Line> lines;
  size_t start = 0;
  float w = 0;
  // Runs one step past the end to close the last line, so empty text still makes one line of width
  // 0.
  for (size_t i = 0; i <= cps.size(); ++i) {
    if (i == cps.size() || cps[i] == '\n') {
      lines.push_back({start, i, w});
      start = i + 1;
      w = 0;
    } else if (cps[i] != '\r') {
      w += glyph(cps[i]).advance;
    }
  }
  float blockWidth = 0;
  for (auto& l : lines) blockWidth = std::max(blockWidth, l.width);
  const float lh = lineHeight_ > 0 ? lineHeight_ : pixelHeight_;
  const float blockHeight = lh * static_cast<float>(lines.size());
  if (size) *size = {blockWidth / lh, blockHeight / lh};
  // Pixels (y down from the block's top left) to text units (y up, origin at the anchor).
  const float ox = anchorX * blockWidth, oy = anchorY * blockHeight;
  for (size_t li = 0; li < lines.size(); ++li) {
    const Line& l = lines[li];
    // Spare width goes to the right, to both sides or to the left: a line of 60 in a block of 100
    // starts at 0, 20 or 40.
    float pen = align < 0 ? 0 : align == 0 ? (blockWidth - l.width) * 0.5f : blockWidth - l.width;
    float baseline = static_cast<float>(li) * lh + ascent_ + lineGap_ * 0.5f;
    for (size_t i = l.begin; i < l.end; ++i) {
      if (cps[i] == '\r') continue;
      const Glyph& g = glyph(cps[i]);
      if (g.x1 > g.x0 && g.y1 > g.y0) {
        Quad q;
        // Flipping y makes the glyph's lower edge y1 the minimum, so uvMin takes v1. With a line
        // height of 50 and a baseline at 40, y1 = 0 lands at -0.8.
        q.min = {(pen + g.x0 - ox) / lh, -(baseline + g.y1 - oy) / lh};
        q.max = {(pen + g.x1 - ox) / lh, -(baseline + g.y0 - oy) / lh};
        q.uvMin = {g.u0, g.v1};
        q.uvMax = {g.u1, g.v0};
        quads.push_back(q);
      }
      pen += g.advance;
    }
  }
  return quads;
}

}  // namespace moto
