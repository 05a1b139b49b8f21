/*
 * Converts between hex text and float channels in 0..1, one byte per channel. Alpha is 1 when the
 * text leaves it out, and a wrong length, a missing '#' or a bad digit gives nullopt.
 */
#include "engine/core/ColorText.h"

#include <cmath>

namespace moto {

std::optional<Color> parseHexColor(std::string_view s) {
  if ((s.size() != 7 && s.size() != 9) || s[0] != '#') return std::nullopt;
  float c[4] = {0, 0, 0, 1};
  for (size_t i = 1; i + 1 < s.size(); i += 2) {
    int v = 0;
    for (size_t j = 0; j < 2; ++j) {
      char ch = s[i + j];
      int d = ch >= '0' && ch <= '9'   ? ch - '0'
              : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
              : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                       : -1;
      if (d < 0) return std::nullopt;
      v = v * 16 + d;
    }
    // The pairs start at i = 1, 3, 5 and 7, so i / 2 gives channels 0 to 3.
    c[i / 2] = static_cast<float>(v) / 255.0f;
  }
  return Color{c[0], c[1], c[2], c[3]};
}

std::string formatHexColor(const Color& c) {
  static const char* digits = "0123456789abcdef";
  std::string out = "#";
  for (float f : {c.r, c.g, c.b, c.a}) {
    // Clamping keeps v within two digits; 0.5 gives 127.5, which rounds to 128, "80".
    int v = static_cast<int>(std::lround(clamp01(f) * 255.0f));
    out += digits[v >> 4];
    out += digits[v & 15];
  }
  return out;
}

}  // namespace moto
