#pragma once
// Texts of a fixed byte capacity, as the networked layer carries them. Longer
// text is cut to the capacity, never in the middle of a UTF-8 character.
#include <cstddef>
#include <string>
#include <string_view>

namespace moto::net {

// Longest prefix of `s` of at most `capacity` bytes that ends on a character boundary.
std::string_view utf8Prefix(std::string_view s, size_t capacity);

template <size_t Capacity>
class FixedString {
 public:
  static constexpr size_t capacity = Capacity;
  FixedString() = default;
  FixedString(std::string_view s) : text_(utf8Prefix(s, Capacity)) {}
  FixedString(const char* s) : FixedString(std::string_view(s)) {}
  FixedString(const std::string& s) : FixedString(std::string_view(s)) {}

  const std::string& str() const { return text_; }
  size_t length() const { return text_.size(); }  // bytes
  bool empty() const { return text_.empty(); }
  bool operator==(const FixedString&) const = default;

 private:
  std::string text_;
};

using FixedString32 = FixedString<32>;    // player names
using FixedString512 = FixedString<512>;  // chat messages

}  // namespace moto::net
