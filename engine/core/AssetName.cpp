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
    if (!ok || (partStart && c == '.')) return false;
    partStart = false;
  }
  return !partStart;
}

}  // namespace moto
