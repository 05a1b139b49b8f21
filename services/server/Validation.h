#pragma once
#include <string_view>

namespace moto::services {

// Well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
bool validUtf8(std::string_view s);
// Code points of a valid UTF-8 text.
size_t codePoints(std::string_view s);
// True when the text holds a C0 or C1 control character or DEL.
bool hasControl(std::string_view s);

}  // namespace moto::services
