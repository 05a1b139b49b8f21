#pragma once
// A small STUN/TURN codec (the parts a TURN client needs): messages with
// attributes, XOR addresses, long-term-credential integrity, channel data.
// Decoding is bounds-checked: a short or malformed datagram gives nullopt.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace moto::net::stun {

constexpr uint32_t kMagicCookie = 0x2112A442;

enum Method : uint16_t {
  Binding = 0x001,
  Allocate = 0x003,
  Refresh = 0x004,
  Send = 0x006,
  Data = 0x007,
  CreatePermission = 0x008,
  ChannelBind = 0x009,
};

enum Class : uint16_t { Request = 0x0000, Indication = 0x0010, Success = 0x0100, Failure = 0x0110 };

enum Attr : uint16_t {
  Username = 0x0006,
  MessageIntegrity = 0x0008,
  ErrorCode = 0x0009,
  ChannelNumber = 0x000C,
  Lifetime = 0x000D,
  XorPeerAddress = 0x0012,
  DataAttr = 0x0013,
  Realm = 0x0014,
  Nonce = 0x0015,
  XorRelayedAddress = 0x0016,
  RequestedTransport = 0x0019,
  XorMappedAddress = 0x0020,
  Fingerprint = 0x8028,
};

using TransactionId = std::array<uint8_t, 12>;

// An IPv4 address and port, host byte order.
struct Address {
  uint32_t ip = 0;
  uint16_t port = 0;
  bool operator==(const Address&) const = default;
  bool operator<(const Address& o) const { return ip != o.ip ? ip < o.ip : port < o.port; }
  std::string ipText() const;
};
std::optional<Address> parseAddress(const std::string& ip, uint16_t port);

struct Message {
  uint16_t method = 0;
  uint16_t cls = 0;
  TransactionId tid{};
  struct Attribute {
    uint16_t type;
    size_t offset;  // of the value within the raw message
    std::vector<uint8_t> value;
  };
  std::vector<Attribute> attributes;

  const Attribute* find(uint16_t type) const;
  std::optional<std::string> text(uint16_t type) const;
  std::optional<uint32_t> u32(uint16_t type) const;
  std::optional<Address> xorAddress(uint16_t type) const;
  // The error code (300..699) of a failure response, 0 when there is none.
  int errorCode() const;
};

// Parses one STUN message; nullopt when it is not one or is malformed.
std::optional<Message> parse(std::span<const uint8_t> bytes);
// Checks MESSAGE-INTEGRITY with `key`; false when absent or wrong.
bool integrityOk(std::span<const uint8_t> bytes, const Message& m, const std::string& key);

class Builder {
 public:
  Builder(uint16_t method, uint16_t cls, const TransactionId& tid);
  Builder& u32(uint16_t type, uint32_t v);
  Builder& text(uint16_t type, const std::string& v);
  Builder& bytes(uint16_t type, std::span<const uint8_t> v);
  Builder& xorAddress(uint16_t type, const Address& a);
  // The finished message; with a key, MESSAGE-INTEGRITY goes last.
  std::vector<uint8_t> finish(const std::string& integrityKey = "");

 private:
  std::vector<uint8_t> out_;
  TransactionId tid_;
};

// The long-term credential key: MD5(username ":" realm ":" password).
std::string longTermKey(const std::string& username, const std::string& realm, const std::string& password);

// ChannelData framing: channel numbers 0x4000..0x4FFF.
std::vector<uint8_t> channelData(uint16_t channel, std::span<const uint8_t> data);
struct ChannelFrame {
  uint16_t channel;
  std::span<const uint8_t> data;
};
std::optional<ChannelFrame> parseChannelData(std::span<const uint8_t> bytes);

TransactionId newTransactionId();

}  // namespace moto::net::stun
