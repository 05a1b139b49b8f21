#pragma once
// Reads what ByteWriter wrote, checking every read against the end of the
// buffer. The first problem (a read past the end, a malformed variable-length
// integer, a text longer than allowed) sticks: ok() turns false, error() says
// what went wrong, and every later read returns zero or empty without touching
// memory outside the buffer. Decoders therefore read on and check ok() once.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace moto {

class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  explicit ByteReader(const std::vector<uint8_t>& bytes) : ByteReader(bytes.data(), bytes.size()) {}

  uint8_t u8();
  bool boolean();  // a byte other than 0 or 1 is an error
  uint64_t varU();
  int64_t varI();
  // A varU that must fit in `max` (a count, an index, an enum value).
  uint64_t varU(uint64_t max, const char* what);
  float f32() {
    if (!need(4, "a float")) return 0;
    uint32_t u = static_cast<uint32_t>(data_[pos_]) | static_cast<uint32_t>(data_[pos_ + 1]) << 8 |
                 static_cast<uint32_t>(data_[pos_ + 2]) << 16 | static_cast<uint32_t>(data_[pos_ + 3]) << 24;
    pos_ += 4;
    float v;
    std::memcpy(&v, &u, 4);
    return v;
  }
  double f64();
  std::string text(size_t maxLength = 1 << 20);
  bool bytes(void* out, size_t size);
  // Steps over `size` bytes; where() before it points at them (for a decoder
  // that hands a sized part of a packet on without copying it).
  bool skip(size_t size);
  const uint8_t* where() const { return data_ + pos_; }

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  // Records a problem found by the caller (a value out of range, say); the first one sticks.
  void fail(std::string problem);
  size_t position() const { return pos_; }
  size_t remaining() const { return ok() ? size_ - pos_ : 0; }
  bool atEnd() const { return pos_ == size_; }

 private:
  bool need(size_t n, const char* what) {
    if (!ok()) return false;
    if (size_ - pos_ < n) {
      pastEnd(what);
      return false;
    }
    return true;
  }
  void pastEnd(const char* what);
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  std::string error_;
};

}  // namespace moto
