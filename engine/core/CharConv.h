#pragma once
// std::from_chars for float: the browser build's libc++ 13 has only the whole-number
// forms, so there the text is read with strtof in the "C" locale the game runs in.
// Same contract: the whole of [first, last) or a prefix of it, ptr past what was read.
#include <charconv>
#include <cstdlib>
#include <string>
#include <system_error>

namespace moto {

inline std::from_chars_result fromChars(const char* first, const char* last, float& value) {
#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 14000
  // strtof also takes leading white space and a '+': from_chars takes neither.
  if (first == last || *first == ' ' || *first == '+' || *first == '\t' || *first == '\n') return {first, std::errc::invalid_argument};
  std::string text(first, last);
  // Nor hexadecimal: what a 0x prefix would add is cut off, as from_chars reads "0" there.
  if (auto x = text.find_first_of("xX"); x != std::string::npos) text.resize(x);
  char* end = nullptr;
  const float v = std::strtof(text.c_str(), &end);
  if (end == text.c_str()) return {first, std::errc::invalid_argument};
  value = v;
  return {first + (end - text.c_str()), std::errc()};
#else
  return std::from_chars(first, last, value);
#endif
}

}  // namespace moto
