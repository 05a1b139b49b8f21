/*
 * Joins each byte's two uppercase hex digits with colons after "sha-256 "; a zero length leaves
 * that prefix alone.
 */
#include "engine/core/Fingerprint.h"

namespace moto {

std::string sha256FingerprintText(const unsigned char* digest, size_t length) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "sha-256 ";
  for (size_t i = 0; i < length; ++i) {
    if (i) out += ':';
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

}  // namespace moto
