/*
 * Turns encoded image bytes into raw pixels through stb_image. The file version loads everything
 * into memory and hands it to the memory version.
 */
#include "engine/render/ImageDecode.h"

#include <stb_image.h>

#include <climits>
#include <fstream>
#include <iterator>

namespace moto {

std::string decodeImage(const uint8_t* bytes, size_t size, int channels, int& width, int& height,
                        std::vector<uint8_t>& pixels) {
  // stb_image takes the length as an int.
  if (size > static_cast<size_t>(INT_MAX)) return "too large";
  int n = 0;
  stbi_uc* data = stbi_load_from_memory(bytes, static_cast<int>(size), &width, &height, &n, channels);
  if (!data) return stbi_failure_reason() ? stbi_failure_reason() : "unknown";
  // Sized by `channels`, not n, which is the source's own count: 2 x 2 at 4 channels is 16 bytes.
  pixels.assign(data, data + static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(channels));
  stbi_image_free(data);
  return {};
}

std::string decodeImageFile(const std::string& path, int channels, int& width, int& height,
                            std::vector<uint8_t>& pixels) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "can't be read";
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return decodeImage(bytes.data(), bytes.size(), channels, width, height, pixels);
}

}  // namespace moto
