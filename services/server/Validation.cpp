/*
 * Walks text as raw bytes or decoded code points, without copying it or keeping state between
 * calls. validUtf8 is the strict decoder and belongs first, because the helper behind hasVisible
 * and hasDirectionOverride takes each sequence length from the lead byte alone and does not check
 * it. Those two stop at the first code point that settles the answer, while codePoints and
 * hasControl work on the bytes directly.
 */
#include "services/server/Validation.h"

#include <cstdint>

namespace moto::services {

bool validUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    uint8_t c = uint8_t(s[i]);
    int n;
    uint32_t cp;
    if (c < 0x80) { ++i; continue; }
    if (c >= 0xC2 && c <= 0xDF) { n = 1; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { n = 2; cp = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { n = 3; cp = c & 0x07; }
    else return false;
    // n counts continuation bytes, so the last one sits at i + n. E2 82 alone gives 0 + 2 >= 2 and
    // is refused before the loop could read past the end.
    if (i + static_cast<size_t>(n) >= s.size()) return false;
    for (int k = 1; k <= n; ++k) {
      uint8_t d = uint8_t(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // E0 80 80 decodes to 0, below 0x800, so it is an overlong form; ED A0 80 decodes to 0xD800, a
    // surrogate.
    if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n + 1;
  }
  return true;
}

size_t codePoints(std::string_view s) {
  size_t n = 0;
  for (char c : s)
    if ((uint8_t(c) & 0xC0) != 0x80) ++n;
  return n;
}

bool hasControl(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    uint8_t c = uint8_t(s[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // U+0080..U+009F are C2 80..C2 9F.
    if (c == 0xC2 && i + 1 < s.size() && uint8_t(s[i + 1]) <= 0x9F) return true;
  }
  return false;
}

namespace {

// The code points of valid UTF-8, one by one.
template <class F>
void eachCodePoint(std::string_view s, F f) {
  for (size_t i = 0; i < s.size();) {
    uint8_t c = uint8_t(s[i]);
    size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    uint32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    for (size_t k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (uint8_t(s[i + k]) & 0x3F);
    if (!f(cp)) return;
    i += n;
  }
}

bool blank(uint32_t cp) {
  return cp == 0x20 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200F) || cp == 0x2028 ||
         cp == 0x2029 || (cp >= 0x202A && cp <= 0x202F) || (cp >= 0x205F && cp <= 0x206F) || cp == 0x3000 ||
         cp == 0xFEFF || cp == 0xAD || cp == 0x034F || cp == 0x061C || cp == 0x115F || cp == 0x1160 ||
         cp == 0x3164 || cp == 0xFFA0 || (cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0xE0000 && cp <= 0xE0FFF) ||
         (cp >= 0x180B && cp <= 0x180E) || (cp >= 0xFFF0 && cp <= 0xFFFB);
}

}  // namespace

bool hasVisible(std::string_view s) {
  bool seen = false;
  eachCodePoint(s, [&](uint32_t cp) {
    // seen holds the verdict on the latest code point only, so the walk must stop at the first
    // hit, or a trailing space would turn it back to false.
    seen = !blank(cp) && cp >= 0x20 && cp != 0x7F;
    return !seen;
  });
  return seen;
}

bool hasDirectionOverride(std::string_view s) {
  bool seen = false;
  eachCodePoint(s, [&](uint32_t cp) {
    seen = (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
    return !seen;
  });
  return seen;
}

}  // namespace moto::services
