#pragma once
// Bytes on the wire: a writer that appends and a reader that never reads past
// its end. Integers go as variable-length integers (7 bits a byte, low bits
// first; signed ones zig-zagged), floats as their four little-endian bytes.
// A reader that meets a short or malformed field sets a sticky error, after
// which every read gives zero and ok() stays false: a decoder reads all its
// fields and checks once at the end.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace moto::net {

class ByteWriter {
 public:
  void u8(uint8_t v) { bytes_.push_back(v); }
  void varint(uint64_t v);
  void svarint(int64_t v) { varint((static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63)); }
  void u32(uint32_t v);
  void f32(float v);
  void boolean(bool v) { u8(v ? 1 : 0); }
  // Length-prefixed text.
  void text(std::string_view s);
  void raw(std::span<const uint8_t> b) { bytes_.insert(bytes_.end(), b.begin(), b.end()); }

  const std::vector<uint8_t>& bytes() const { return bytes_; }
  std::vector<uint8_t>& bytes() { return bytes_; }
  size_t size() const { return bytes_.size(); }
  void clear() { bytes_.clear(); }

 private:
  std::vector<uint8_t> bytes_;
};

class ByteReader {
 public:
  ByteReader() = default;
  explicit ByteReader(std::span<const uint8_t> b) : data_(b) {}

  uint8_t u8();
  uint64_t varint();
  int64_t svarint() {
    uint64_t z = varint();
    return static_cast<int64_t>(z >> 1) ^ -static_cast<int64_t>(z & 1);
  }
  // A varint that must fit `max`; larger values are an error.
  uint64_t varint(uint64_t max);
  uint32_t u32();
  float f32();
  bool boolean();
  // Length-prefixed text of at most `maxBytes` bytes; longer is an error.
  std::string text(size_t maxBytes);
  // The next `n` bytes (empty and an error if fewer remain).
  std::span<const uint8_t> take(size_t n);

  size_t remaining() const { return ok_ ? data_.size() - pos_ : 0; }
  bool atEnd() const { return remaining() == 0; }
  bool ok() const { return ok_; }
  void fail() { ok_ = false; }

 private:
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace moto::net
