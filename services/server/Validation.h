#pragma once
#include <string_view>

namespace moto::services {

// Well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
bool validUtf8(std::string_view s);
// Code points of a valid UTF-8 text.
size_t codePoints(std::string_view s);
// True when the text holds a C0 or C1 control character or DEL.
bool hasControl(std::string_view s);
// True when the text shows something: a code point that is neither white
// space nor an invisible format character (zero-width spaces and joiners,
// direction marks and overrides, the byte-order mark, ...). Valid UTF-8 only.
bool hasVisible(std::string_view s);
// True when the text holds a direction embedding, override or isolate
// (U+202A..U+202E, U+2066..U+2069), which make one name read as another.
bool hasDirectionOverride(std::string_view s);

}  // namespace moto::services
