#pragma once
// Appends values to a growing byte buffer in the engine's one wire format:
// unsigned whole numbers as LEB128 variable-length integers, signed ones
// zigzagged first (small magnitudes take one byte), floats as their four
// little-endian IEEE bytes, texts as a length and their bytes. ByteReader
// reads the same format back.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace moto {

class ByteWriter {
 public:
  void u8(uint8_t v) { bytes_.push_back(v); }
  void boolean(bool v) { u8(v ? 1 : 0); }
  void varU(uint64_t v);
  void varI(int64_t v);  // zigzag, then varU
  void f32(float v);
  void f64(double v);
  void text(std::string_view s);  // varU length, then the bytes
  void bytes(const void* data, size_t size);

  const std::vector<uint8_t>& data() const { return bytes_; }
  std::vector<uint8_t> take() { return std::move(bytes_); }
  size_t size() const { return bytes_.size(); }
  void clear() { bytes_.clear(); }
  // FNV-1a (64 bit) of what was written: the state hash.
  uint64_t hash() const;

 private:
  std::vector<uint8_t> bytes_;
};

// FNV-1a (64 bit) of a byte range, continuing from `seed`.
uint64_t fnv1a(const uint8_t* data, size_t size, uint64_t seed = 14695981039346656037ull);

}  // namespace moto
