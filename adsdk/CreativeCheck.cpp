/*
 * Decides whether a downloaded picture may be drawn, and whether an id may name a cache file. The
 * checks go from cheap to costly: byte count, PNG header, announced size, format limits, and only
 * then the full decoding. The first failure returns its reason, and `out` is meant to be read only
 * after an empty one.
 */
#include "adsdk/CreativeCheck.h"

#include <cmath>
#include <cstring>

#include "engine/render/ImageDecode.h"

namespace moto::ads {

namespace {

// PNG stores its numbers high byte first: 0, 0, 1, 64 gives 256 + 64 = 320. Widening each byte
// before the shift keeps the top one out of a signed int's sign bit.
uint32_t bigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// What each format can show, in pixels of the creative.
std::string checkSizeFor(AdFormat f, int w, int h) {
  if (f == AdFormat::Banner) {
    // The division relies on the caller having refused a zero height. The standard shape is 6.4
    // and 5% of it is 0.32, so 640x100 passes while 320x53, about 6.04, doesn't.
    const double aspect = static_cast<double>(w) / h, standard = 320.0 / 50.0;
    if (w < 320 || w > 1280 || std::abs(aspect - standard) > standard * 0.05)
      return "a banner creative must be 320x50 or a larger picture of that shape, not " + std::to_string(w) + "x" +
             std::to_string(h);
    return {};
  }
  if (w < 256 || h < 256 || w > 4096 || h > 4096)
    return "a full-screen creative must be 256 to 4096 pixels each way, not " + std::to_string(w) + "x" +
           std::to_string(h);
  return {};
}

}  // namespace

std::string checkCreative(const std::vector<uint8_t>& bytes, AdFormat format, int declaredWidth, int declaredHeight,
                          CreativeImage& out) {
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (bytes.size() > kMaxCreativeBytes) return "the creative is larger than " + std::to_string(kMaxCreativeBytes) + " bytes";
  // 33 bytes are the 8-byte signature and the whole IHDR chunk, so the reads up to byte 23 below
  // stay inside the data.
  if (bytes.size() < 33 || std::memcmp(bytes.data(), kPng, 8) != 0 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0)
    return "the creative is not a PNG picture";
  const uint32_t w = bigEndian32(bytes.data() + 16), h = bigEndian32(bytes.data() + 20);
  // The upper bound also keeps the later casts to int from turning negative.
  if (w == 0 || h == 0 || w > 8192 || h > 8192) return "the creative's picture size is not usable";
  if (static_cast<int>(w) != declaredWidth || static_cast<int>(h) != declaredHeight)
    return "the creative is " + std::to_string(w) + "x" + std::to_string(h) + ", not the " +
           std::to_string(declaredWidth) + "x" + std::to_string(declaredHeight) + " the ad server announced";
  if (std::string why = checkSizeFor(format, static_cast<int>(w), static_cast<int>(h)); !why.empty()) return why;
  if (std::string why = decodeImage(bytes.data(), bytes.size(), 4, out.width, out.height, out.rgba); !why.empty())
    return "the creative's picture is damaged (" + why + ")";
  return {};
}

bool isCacheableCreativeId(const std::string& id) {
  if (id.empty() || id.size() > 64) return false;
  // Dots and slashes are refused, so an id stays a plain file name and can't form a path.
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
      return false;
  return true;
}

}  // namespace moto::ads
