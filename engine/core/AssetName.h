#pragma once
// Content names files ("EngineLoop", "ui/Click", "Ramp 2"): a name is accepted
// only as a relative path of plain parts, so no name can reach outside the
// asset folders.
#include <string_view>

namespace moto {

// Letters, digits, '_', '-', '.' and ' ' in '/'-separated parts, none of them
// empty or starting with '.'; at most 200 characters.
bool isAssetName(std::string_view name);

}  // namespace moto
