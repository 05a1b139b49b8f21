/*
 * Holds RGBA pixels under a process-wide id and builds them from image files through stb_image,
 * throwing when the size, the file or the pixel count is wrong.
 */
#include "engine/ui/Sprite.h"

#include <stb_image.h>

#include <atomic>
#include <stdexcept>
#include <string>

namespace moto {

Sprite::Sprite(std::string name, int width, int height, std::vector<uint8_t> rgba)
    : name_(std::move(name)), width_(width), height_(height), rgba_(std::move(rgba)) {
  // Atomic, so sprites made on different threads still get different ids; counting starts at 1.
  static std::atomic<uint64_t> next{1};
  id_ = next++;
  // Negative sides are tested before the casts, which would turn them into huge sizes.
  if (width_ < 0 || height_ < 0 || rgba_.size() != static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4)
    throw std::invalid_argument("sprite '" + name_ + "': pixel data does not match its size");
}

std::shared_ptr<Sprite> Sprite::load(const std::string& path, const std::string& name) {
  int w = 0, h = 0, n = 0;
  // Asked first: a header may claim a size whose pixels no texture holds.
  if (stbi_info(path.c_str(), &w, &h, &n) && (w > kMaxSide || h > kMaxSide))
    throw std::runtime_error("'" + path + "' is " + std::to_string(w) + "x" + std::to_string(h) +
                             " pixels: a sprite may be at most " + std::to_string(kMaxSide) + " on a side");
  // The final 4 forces RGBA whatever n reports, so the buffer holds w * h * 4 bytes.
  unsigned char* data = stbi_load(path.c_str(), &w, &h, &n, 4);
  if (!data) throw std::runtime_error("can't read '" + path + "': " + (stbi_failure_reason() ? stbi_failure_reason() : "?"));
  std::vector<uint8_t> px(data, data + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  stbi_image_free(data);
  return std::make_shared<Sprite>(name, w, h, std::move(px));
}


}  // namespace moto
