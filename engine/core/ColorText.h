#pragma once
// The one reader of colours written as text, "#rrggbb" or "#rrggbbaa" (hex digits
// of either case). Content, materials and event arguments all go through it,
// so a colour is either read the same everywhere or refused everywhere.
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/Math.h"

namespace moto {

std::optional<Color> parseHexColor(std::string_view text);
// "#rrggbbaa", the nearest bytes.
std::string formatHexColor(const Color& c);

}  // namespace moto
