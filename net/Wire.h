#pragma once
// Bytes on the wire: the engine's one codec (ByteWriter / ByteReader:
// variable-length integers, zigzagged signed ones, little-endian floats,
// sized texts, a sticky error on anything short or malformed), and the few
// helpers the networked layer adds to it.
#include <cstdint>
#include <span>

#include "engine/core/ByteReader.h"
#include "engine/core/ByteWriter.h"

namespace moto::net {

using moto::ByteReader;
using moto::ByteWriter;

inline ByteReader readerOf(std::span<const uint8_t> bytes) { return ByteReader(bytes.data(), bytes.size()); }

inline void append(ByteWriter& w, std::span<const uint8_t> bytes) {
  if (!bytes.empty()) w.bytes(bytes.data(), bytes.size());
}

// The next `size` bytes, which the reader then steps over; empty (and the
// reader failed) when fewer remain.
inline std::span<const uint8_t> take(ByteReader& r, size_t size) {
  const uint8_t* at = r.where();
  if (!r.skip(size)) return {};
  return {at, size};
}

// Four little-endian bytes (the packed rotation, template ids).
inline void writeU32(ByteWriter& w, uint32_t v) {
  for (int i = 0; i < 4; ++i) w.u8(static_cast<uint8_t>(v >> (8 * i)));
}
inline uint32_t readU32(ByteReader& r) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(r.u8()) << (8 * i);
  return r.ok() ? v : 0;
}

}  // namespace moto::net
