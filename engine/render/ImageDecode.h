#pragma once
// The engine's one image reader (stb_image inside): textures, ad creatives
// and tests that look at screenshots all decode through it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace moto {

// Decodes a PNG (or another format the engine reads) into `channels` (3: RGB,
// 4: RGBA) 8-bit values a pixel, rows top to bottom. Empty on success, else
// the decoder's reason ("bad png sig").
std::string decodeImage(const uint8_t* bytes, size_t size, int channels, int& width, int& height,
                        std::vector<uint8_t>& pixels);
// The same for a file; a file that can't be read says so.
std::string decodeImageFile(const std::string& path, int channels, int& width, int& height,
                            std::vector<uint8_t>& pixels);

}  // namespace moto
