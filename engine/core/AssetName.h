#pragma once
// Names that become file paths. Content names ("EngineLoop", "ui/Click",
// "Ramp 2") are accepted only as relative paths of plain parts, so no name can
// reach outside the asset folders; paths from the command line or the
// environment are checked for what the file system would refuse, before any
// file-system call sees them.
#include <string>
#include <string_view>

namespace moto {

// Letters, digits, '_', '-', '.' and ' ' in '/'-separated parts, none of them
// empty or starting with '.'; at most 200 characters.
bool isAssetName(std::string_view name);

// Longest path and longest part of a path the game hands to the file system
// (Linux's PATH_MAX less its terminator, and NAME_MAX).
inline constexpr size_t kMaxPathBytes = 4095;
inline constexpr size_t kMaxPathPartBytes = 255;

// Why `path` can't be used as a file-system path ("is empty", "has a part longer
// than 255 bytes"...); empty when it can.
std::string pathProblem(std::string_view path);

}  // namespace moto
