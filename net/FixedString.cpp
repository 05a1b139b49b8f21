#include "net/FixedString.h"

namespace moto::net {

std::string_view utf8Prefix(std::string_view s, size_t capacity) {
  if (s.size() <= capacity) return s;
  size_t end = capacity;
  // Step back over continuation bytes (10xxxxxx) to the start of the cut character.
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

}  // namespace moto::net
