/*
 * Checks names and paths part by part, splitting them at '/'. isAssetName() accepts a small
 * character set and answers yes or no, while pathProblem() checks only emptiness, NUL bytes and
 * lengths and returns a phrase for an error message, empty when all is well.
 */
#include "engine/core/AssetName.h"

namespace moto {

bool isAssetName(std::string_view name) {
  if (name.empty() || name.size() > 200) return false;
  bool partStart = true;
  for (char c : name) {
    if (c == '/') {
      if (partStart) return false;  // an empty part
      partStart = true;
      continue;
    }
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
              c == '.' || c == ' ';
    // Refusing a leading dot also refuses "." and "..", so "a/b.wav" passes and "a/../b" doesn't.
    if (!ok || (partStart && c == '.')) return false;
    partStart = false;
  }
  // Still true after a trailing slash, so "a/" is refused.
  return !partStart;
}

std::string pathProblem(std::string_view path) {
  if (path.empty()) return "is empty";
  if (path.find('\0') != std::string_view::npos) return "holds a NUL byte";
  if (path.size() > kMaxPathBytes) return "is longer than " + std::to_string(kMaxPathBytes) + " bytes";
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end - start > kMaxPathPartBytes)
      return "has a part longer than " + std::to_string(kMaxPathPartBytes) + " bytes";
    start = end + 1;
  }
  return {};
}

}  // namespace moto
