#pragma once
// The few primitives the services need: random bytes, base64url, HMACs, hashes
// and a comparison that takes the same time whatever the inputs hold.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace moto::services {

std::string randomBytes(size_t n);
std::string randomHex(size_t bytes);
std::string base64UrlEncode(std::string_view bytes);
std::optional<std::string> base64UrlDecode(std::string_view text);
std::string base64Encode(std::string_view bytes);
std::string hmacSha256(std::string_view key, std::string_view message);
std::string hmacSha1(std::string_view key, std::string_view message);
std::string sha256Hex(std::string_view bytes);
bool constantTimeEqual(std::string_view a, std::string_view b);

}  // namespace moto::services
