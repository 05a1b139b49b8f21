#pragma once
// A certificate's SHA-256 digest written as the relay's operators pin it and
// as clients compare it: "sha-256 AB:CD:...". The digest itself comes from
// whichever TLS library holds the certificate.
#include <cstddef>
#include <string>

namespace moto {

std::string sha256FingerprintText(const unsigned char* digest, size_t length);

}  // namespace moto
