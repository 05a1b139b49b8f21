#pragma once
// A picture for images: RGBA pixels, loaded from content/sprites/<name>.png (else
// the generated folder's sprites/<name>.png) or made in code. The drawing
// layer uploads it to the GPU on first use.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace moto {

class Sprite {
 public:
  Sprite(std::string name, int width, int height, std::vector<uint8_t> rgba);

  const std::string& name() const { return name_; }
  int width() const { return width_; }
  int height() const { return height_; }
  const std::vector<uint8_t>& pixels() const { return rgba_; }
  // Unique for the life of the process: the drawing layer keys its textures by it.
  uint64_t id() const { return id_; }

  static constexpr int kMaxSide = 8192;  // pixels a side; more fits few drivers' textures

  // Reads a PNG (or any format stb_image knows); throws with a message.
  static std::shared_ptr<Sprite> load(const std::string& path, const std::string& name);

 private:
  std::string name_;
  int width_ = 0, height_ = 0;
  std::vector<uint8_t> rgba_;
  uint64_t id_ = 0;
};

}  // namespace moto
