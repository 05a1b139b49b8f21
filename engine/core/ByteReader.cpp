/*
 * Decodes values by moving a cursor, pos_, through a buffer the reader doesn't own, so the buffer
 * must outlive it. Reads ask need() for room before they touch data_, and the cursor only passes
 * bytes that are there. The first failure fills error_, which doubles as the ok flag, so later
 * reads stop at need().
 */
#include "engine/core/ByteReader.h"

#include <cstring>

namespace moto {

void ByteReader::fail(std::string problem) {
  // An empty message must not be stored as it is: ok() only tests whether error_ is empty, so the
  // failure would go unnoticed.
  if (error_.empty()) error_ = problem.empty() ? "bad data" : std::move(problem);
}

void ByteReader::pastEnd(const char* what) {
  fail(std::string("truncated: ") + what + " at byte " + std::to_string(pos_) + " runs past the end (" +
       std::to_string(size_) + " bytes)");
}

uint8_t ByteReader::u8() {
  if (!need(1, "a byte")) return 0;
  return data_[pos_++];
}

bool ByteReader::boolean() {
  uint8_t b = u8();
  if (b > 1) fail("expected a bool (0 or 1) at byte " + std::to_string(pos_ - 1));
  return ok() && b == 1;
}

uint64_t ByteReader::varU() {
  uint64_t v = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (!need(1, "a variable-length integer")) return 0;
    uint8_t b = data_[pos_++];
    // The tenth byte may only carry the top bit of 64.
    if (shift == 63 && b > 1) break;
    v |= static_cast<uint64_t>(b & 0x7f) << shift;
    if (!(b & 0x80)) return v;
  }
  fail("malformed variable-length integer at byte " + std::to_string(pos_));
  return 0;
}

int64_t ByteReader::varI() {
  uint64_t u = varU();
  // Undoes the zigzag: the right side is 0 for even u and all ones for odd u, so 3 becomes 1 xor
  // all ones, which is -2.
  return static_cast<int64_t>((u >> 1) ^ (~(u & 1) + 1));
}

uint64_t ByteReader::varU(uint64_t max, const char* what) {
  uint64_t v = varU();
  if (ok() && v > max) {
    fail(std::string(what) + " " + std::to_string(v) + " is above " + std::to_string(max));
    return 0;
  }
  return v;
}

double ByteReader::f64() {
  if (!need(8, "a double")) return 0;
  uint64_t u = 0;
  // Building the value by shifts keeps the result the same whatever the host's byte order.
  for (int i = 0; i < 8; ++i) u |= static_cast<uint64_t>(data_[pos_ + i]) << (8 * i);
  pos_ += 8;
  double v;
  std::memcpy(&v, &u, 8);
  return v;
}

std::string ByteReader::text(size_t maxLength) {
  uint64_t n = varU();
  if (!ok()) return {};
  // Checked before the cast and the allocation, so a huge length is neither cut down to size_t nor
  // turned into a huge string.
  if (n > maxLength) {
    fail("a text of " + std::to_string(n) + " bytes is longer than the " + std::to_string(maxLength) + " allowed");
    return {};
  }
  if (!need(static_cast<size_t>(n), "a text")) return {};
  std::string s(reinterpret_cast<const char*>(data_ + pos_), static_cast<size_t>(n));
  pos_ += static_cast<size_t>(n);
  return s;
}

bool ByteReader::skip(size_t size) {
  if (!need(size, "a block of bytes")) return false;
  pos_ += size;
  return true;
}

bool ByteReader::bytes(void* out, size_t size) {
  if (!need(size, "a block of bytes")) return false;
  std::memcpy(out, data_ + pos_, size);
  pos_ += size;
  return true;
}

}  // namespace moto
