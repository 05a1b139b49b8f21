/*
 * Appends each value to bytes_ without type tags, so a reader must ask for the same types in the
 * same order.
 */
#include "engine/core/ByteWriter.h"

#include <cstring>

namespace moto {

void ByteWriter::varU(uint64_t v) {
  while (v >= 0x80) {
    // Low seven bits go first, with the top bit set while more follow: 300 becomes 0xac, 0x02.
    bytes_.push_back(static_cast<uint8_t>(v | 0x80));
    v >>= 7;
  }
  bytes_.push_back(static_cast<uint8_t>(v));
}

void ByteWriter::varI(int64_t v) {
  // The right shift gives 0 or all ones, so 2 becomes 4 and -2 becomes 3.
  varU((static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63));
}

void ByteWriter::f32(float v) {
  uint32_t u;
  std::memcpy(&u, &v, 4);
  for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

void ByteWriter::f64(double v) {
  uint64_t u;
  std::memcpy(&u, &v, 8);
  for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

void ByteWriter::text(std::string_view s) {
  varU(s.size());
  bytes(s.data(), s.size());
}

void ByteWriter::bytes(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  bytes_.insert(bytes_.end(), p, p + size);
}

// Passing one call's result as the next call's seed hashes two pieces as if they were joined.
uint64_t fnv1a(const uint8_t* data, size_t size, uint64_t seed) {
  uint64_t h = seed;
  for (size_t i = 0; i < size; ++i) {
    h ^= data[i];
    h *= 1099511628211ull;
  }
  return h;
}

uint64_t ByteWriter::hash() const { return fnv1a(bytes_.data(), bytes_.size()); }

}  // namespace moto
