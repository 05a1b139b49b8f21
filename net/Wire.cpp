/*
 * Writes and reads the basic values of a byte stream. Writers append to one growing buffer;
 * readers move a position through a fixed span and share a sticky failure flag. After a failed
 * read the later ones return zero or empty, so a caller can decode a whole message and check the
 * flag once at the end.
 */
#include "net/Wire.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace moto::net {

// Seven bits per byte, lowest group first, the high bit set while more follow: 300 becomes 0xAC
// 0x02.
void ByteWriter::varint(uint64_t v) {
  while (v >= 0x80) {
    bytes_.push_back(static_cast<uint8_t>(v | 0x80));
    v >>= 7;
  }
  bytes_.push_back(static_cast<uint8_t>(v));
}

void ByteWriter::u32(uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void ByteWriter::f32(float v) { u32(std::bit_cast<uint32_t>(v)); }

void ByteWriter::text(std::string_view s) {
  varint(s.size());
  bytes_.insert(bytes_.end(), s.begin(), s.end());
}

uint8_t ByteReader::u8() {
  if (!ok_ || pos_ >= data_.size()) {
    ok_ = false;
    return 0;
  }
  return data_[pos_++];
}

uint64_t ByteReader::varint() {
  uint64_t v = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    uint8_t b = u8();
    if (!ok_) return 0;
    // The tenth byte may carry only the top bit of a 64-bit value.
    if (shift == 63 && b > 1) break;
    v |= static_cast<uint64_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) return v;
  }
  ok_ = false;
  return 0;
}

uint64_t ByteReader::varint(uint64_t max) {
  uint64_t v = varint();
  if (v > max) {
    ok_ = false;
    return 0;
  }
  return v;
}

uint32_t ByteReader::u32() {
  auto b = take(4);
  if (b.empty()) return 0;
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
}

float ByteReader::f32() {
  float f = std::bit_cast<float>(u32());
  // Nothing we send is NaN or infinite; such a value would poison physics.
  if (!std::isfinite(f)) {
    ok_ = false;
    return 0;
  }
  return f;
}

bool ByteReader::boolean() {
  uint8_t b = u8();
  if (b > 1) ok_ = false;
  return ok_ && b == 1;
}

std::string ByteReader::text(size_t maxBytes) {
  uint64_t n = varint(maxBytes);
  auto b = take(static_cast<size_t>(n));
  if (!ok_) return {};
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

std::span<const uint8_t> ByteReader::take(size_t n) {
  // pos_ stays at or below the size, so this subtraction can't wrap, whereas pos_ + n could for a
  // huge n. A failed take leaves the position where it was.
  if (!ok_ || n > data_.size() - pos_) {
    ok_ = false;
    return {};
  }
  auto s = data_.subspan(pos_, n);
  pos_ += n;
  return s;
}

}  // namespace moto::net
