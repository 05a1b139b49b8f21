/*
 * Makes and edits images held as rows of four-byte RGBA pixels. The generated patterns start from
 * solid(), which sizes the buffer, and then overwrite pixels through setPixel(). builtIn() picks a
 * generator from a textual description and returns null for anything else, while fromPng() decodes
 * file bytes and explains a null result in `error`.
 */
#include "engine/render/Texture.h"
#include "engine/render/ImageDecode.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace moto {

namespace {
uint8_t toByte(float v) { return static_cast<uint8_t>(std::lround(clamp01(v) * 255.0f)); }
}  // namespace

Color Texture::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return Color::clear();
  // Widened before multiplying, so the offset can't overflow an int. In a texture 4 wide, pixel
  // (2, 1) starts at byte (1 * 4 + 2) * 4 = 24.
  const uint8_t* p = &pixels[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4];
  return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
}

void Texture::setPixel(int x, int y, const Color& c) {
  if (x < 0 || y < 0 || x >= width || y >= height) return;
  uint8_t* p = &pixels[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4];
  p[0] = toByte(c.r);
  p[1] = toByte(c.g);
  p[2] = toByte(c.b);
  p[3] = toByte(c.a);
}

std::shared_ptr<Texture> Texture::solid(const Color& c, int size) {
  auto t = std::make_shared<Texture>();
  t->name = "Solid";
  t->width = t->height = std::max(1, size);
  t->pixels.resize(static_cast<size_t>(t->width * t->height) * 4);
  for (int y = 0; y < t->height; ++y)
    for (int x = 0; x < t->width; ++x) t->setPixel(x, y, c);
  return t;
}

std::shared_ptr<Texture> Texture::checker(int size, int cells, const Color& a, const Color& b) {
  size = std::clamp(size, 2, 4096);
  cells = std::clamp(cells, 1, size);
  auto t = solid(a, size);
  t->name = "Checker";
  // Whole pixels only: 256 over 10 cells gives 25, and the 6 pixels left over begin an eleventh
  // square.
  const int cell = std::max(1, size / cells);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
      if (((x / cell) + (y / cell)) % 2) t->setPixel(x, y, b);
  return t;
}

std::shared_ptr<Texture> Texture::softDisc(int size) {
  auto t = solid(Color::clear(), size);
  t->name = "SoftDisc";
  t->repeat = false;
  // The centre lies between pixels for an even size: 63.5 for 128.
  const float c = (static_cast<float>(size) - 1) * 0.5f;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      float dx = (static_cast<float>(x) - c) / c, dy = (static_cast<float>(y) - c) / c;
      float d = std::sqrt(dx * dx + dy * dy);
      float a = clamp01(1.0f - d);
      // Smooths the linear falloff so it has no crease at the centre or rim: 0.25 becomes 0.0625 *
      // 2.5, about 0.16. The colour stays white even where alpha is 0, so filtering doesn't darken
      // the edge.
      t->setPixel(x, y, {1, 1, 1, a * a * (3 - 2 * a)});
    }
  return t;
}

std::shared_ptr<Texture> Texture::builtIn(std::string_view description) {
  if (description == "White") return solid(Color::white());
  if (description == "Black") return solid(Color::black());
  if (description.starts_with("Checker")) {
    int cells = 8;
    if (description.size() > 7) {
      if (description[7] != '(' || description.back() != ')') return nullptr;
      // The checks above guarantee at least nine characters, so the length can't go below zero.
      // "Checker(16)" has 11, leaving the two of "16".
      std::string_view n = description.substr(8, description.size() - 9);
      auto [p, ec] = std::from_chars(n.data(), n.data() + n.size(), cells);
      // The number must fill the brackets, so "16x" is refused. At most 256 cells keeps each at
      // least one pixel wide in the 256-pixel texture.
      if (ec != std::errc() || p != n.data() + n.size() || cells < 1 || cells > 256) return nullptr;
    }
    auto t = checker(256, cells, {0.9f, 0.9f, 0.9f}, {0.55f, 0.55f, 0.55f});
    t->name = std::string(description);
    return t;
  }
  return nullptr;
}

std::shared_ptr<Texture> Texture::fromPng(const std::vector<uint8_t>& bytes, std::string& error) {
  int w = 0, h = 0;
  // Limits the encoded bytes to 64 MiB before any decoding; the sides are checked afterwards, once
  // they are known.
  if (bytes.empty() || bytes.size() > (64u << 20)) {
    error = "not an image of a size this game reads";
    return nullptr;
  }
  auto t = std::make_shared<Texture>();
  if (std::string why = decodeImage(bytes.data(), bytes.size(), 4, w, h, t->pixels); !why.empty()) {
    error = "not a readable image: " + why;
    return nullptr;
  }
  if (w <= 0 || h <= 0 || w > 8192 || h > 8192) {
    error = "image is larger than 8192 pixels on a side";
    return nullptr;
  }
  t->width = w;
  t->height = h;
  return t;
}

}  // namespace moto
