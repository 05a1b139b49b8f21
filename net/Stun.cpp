/*
 * Turns STUN messages and TURN channel frames into bytes and back, without doing any network I/O.
 * Outgoing messages are assembled in a Builder, attribute by attribute, and completed by finish(),
 * which fills in the length and, given a key, signs the result. Incoming datagrams go through
 * parse(), whose Message keeps each value's offset so that integrityOk can recompute the signature
 * over the same raw bytes. Numbers are big-endian on the wire, while addresses and ports are held
 * in host byte order.
 */
#include "net/Stun.h"

#include <arpa/inet.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cstring>

namespace moto::net::stun {

namespace {
void put16(std::vector<uint8_t>& o, uint16_t v) {
  o.push_back(uint8_t(v >> 8));
  o.push_back(uint8_t(v));
}
void put32(std::vector<uint8_t>& o, uint32_t v) {
  put16(o, uint16_t(v >> 16));
  put16(o, uint16_t(v));
}
uint16_t get16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
uint32_t get32(const uint8_t* p) { return (uint32_t(get16(p)) << 16) | get16(p + 2); }
void set16(std::vector<uint8_t>& o, size_t at, uint16_t v) {
  o[at] = uint8_t(v >> 8);
  o[at + 1] = uint8_t(v);
}
}  // namespace

std::string Address::ipText() const {
  in_addr a{htonl(ip)};
  char buf[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a, buf, sizeof buf);
  return buf;
}

std::optional<Address> parseAddress(const std::string& ip, uint16_t port) {
  in_addr a{};
  // inet_pton accepts only dotted-decimal text, so a host name gives nullopt and is not looked up.
  if (inet_pton(AF_INET, ip.c_str(), &a) != 1) return std::nullopt;
  return Address{ntohl(a.s_addr), port};
}

// When a type occurs more than once, the first one counts. The pointer refers into attributes and
// is valid only while the message lives unchanged.
const Message::Attribute* Message::find(uint16_t type) const {
  for (auto& a : attributes)
    if (a.type == type) return &a;
  return nullptr;
}

std::optional<std::string> Message::text(uint16_t type) const {
  auto a = find(type);
  if (!a) return std::nullopt;
  return std::string(a->value.begin(), a->value.end());
}

std::optional<uint32_t> Message::u32(uint16_t type) const {
  auto a = find(type);
  if (!a || a->value.size() != 4) return std::nullopt;
  return get32(a->value.data());
}

std::optional<Address> Message::xorAddress(uint16_t type) const {
  auto a = find(type);
  // Family 1 is IPv4; an IPv6 address is not ours to use here.
  if (!a || a->value.size() != 8 || a->value[1] != 0x01) return std::nullopt;
  Address out;
  // The port is masked with the cookie's upper half and the address with all of it: wire values
  // 0x2C84 and 0xE112A643 decode to port 3478 and 192.0.2.1.
  out.port = uint16_t(get16(a->value.data() + 2) ^ (kMagicCookie >> 16));
  out.ip = get32(a->value.data() + 4) ^ kMagicCookie;
  return out;
}

int Message::errorCode() const {
  auto a = find(ErrorCode);
  if (!a || a->value.size() < 4) return 0;
  // The hundreds digit and the remainder travel in separate bytes: 4 and 38 give 438.
  return (a->value[2] & 0x7) * 100 + a->value[3];
}

std::optional<Message> parse(std::span<const uint8_t> b) {
  if (b.size() < 20 || (b[0] & 0xC0) != 0) return std::nullopt;
  uint16_t type = get16(b.data());
  uint16_t length = get16(b.data() + 2);
  // The length field leaves out the 20-byte header and must account for the datagram exactly, so
  // trailing bytes make the message invalid.
  if (get32(b.data() + 4) != kMagicCookie || length % 4 != 0 || size_t(length) + 20 != b.size()) return std::nullopt;
  Message m;
  m.cls = type & 0x0110;
  // The two class bits sit in between the method bits, so the method is put together from three
  // pieces. Type 0x0113 splits into class 0x0110 (Failure) and method 0x003 (Allocate).
  m.method = uint16_t((type & 0x000F) | ((type & 0x00E0) >> 1) | ((type & 0x3E00) >> 2));
  std::memcpy(m.tid.data(), b.data() + 8, 12);
  size_t at = 20;
  while (at < b.size()) {
    if (at + 4 > b.size()) return std::nullopt;
    uint16_t t = get16(b.data() + at), len = get16(b.data() + at + 2);
    // The length field does not count padding, but the next attribute starts on a multiple of
    // four: a 5-byte value takes up 8 bytes.
    size_t padded = (size_t(len) + 3) & ~size_t(3);
    if (at + 4 + padded > b.size()) return std::nullopt;
    m.attributes.push_back({t, at + 4, std::vector<uint8_t>(b.begin() + long(at + 4), b.begin() + long(at + 4 + len))});
    at += 4 + padded;
    if (m.attributes.size() > 64) return std::nullopt;
  }
  return m;
}

// Expects the same bytes that m was parsed from, since it relies on the stored offset.
bool integrityOk(std::span<const uint8_t> b, const Message& m, const std::string& key) {
  auto mi = m.find(MessageIntegrity);
  if (!mi || mi->value.size() != 20 || key.empty()) return false;
  // The HMAC covers the message up to the attribute, with the length field
  // counting up to the end of it.
  size_t start = mi->offset - 4;
  std::vector<uint8_t> covered(b.begin(), b.begin() + long(start));
  // The attribute takes 24 bytes, a 4-byte header and a 20-byte HMAC, and the length leaves out
  // the 20-byte message header. With the attribute starting at byte 60, the field is set to 64.
  set16(covered, 2, uint16_t(start + 24 - 20));
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha1(), key.data(), int(key.size()), covered.data(), covered.size(), mac, &len);
  return len == 20 && std::memcmp(mac, mi->value.data(), 20) == 0;
}

// Spreads the method around the class bits, the reverse of parse(). The length is written as zero
// and filled in by finish().
Builder::Builder(uint16_t method, uint16_t cls, const TransactionId& tid) : tid_(tid) {
  uint16_t type = uint16_t((method & 0x000F) | ((method & 0x0070) << 1) | ((method & 0x0F80) << 2) | cls);
  put16(out_, type);
  put16(out_, 0);
  put32(out_, kMagicCookie);
  out_.insert(out_.end(), tid.begin(), tid.end());
}

// Writes the unpadded size and then pads with zeros. Testing the whole buffer's size works because
// the header is 20 bytes and each attribute ends on a multiple of four.
Builder& Builder::bytes(uint16_t type, std::span<const uint8_t> v) {
  put16(out_, type);
  put16(out_, uint16_t(v.size()));
  out_.insert(out_.end(), v.begin(), v.end());
  while (out_.size() % 4) out_.push_back(0);
  return *this;
}

Builder& Builder::u32(uint16_t type, uint32_t v) {
  uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
  return bytes(type, b);
}

Builder& Builder::text(uint16_t type, const std::string& v) {
  return bytes(type, std::span(reinterpret_cast<const uint8_t*>(v.data()), v.size()));
}

Builder& Builder::xorAddress(uint16_t type, const Address& a) {
  uint16_t port = uint16_t(a.port ^ (kMagicCookie >> 16));
  uint32_t ip = a.ip ^ kMagicCookie;
  uint8_t b[8] = {0, 0x01, uint8_t(port >> 8), uint8_t(port), uint8_t(ip >> 24), uint8_t(ip >> 16), uint8_t(ip >> 8),
                  uint8_t(ip)};
  return bytes(type, b);
}

// Call it once, after the last attribute, as signing appends to the buffer. The length must
// already include the 24 bytes of the signature when the HMAC is computed, because the receiver
// checks it that way.
std::vector<uint8_t> Builder::finish(const std::string& key) {
  if (!key.empty()) {
    set16(out_, 2, uint16_t(out_.size() - 20 + 24));
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(EVP_sha1(), key.data(), int(key.size()), out_.data(), out_.size(), mac, &len);
    bytes(MessageIntegrity, std::span<const uint8_t>(mac, 20));
  }
  set16(out_, 2, uint16_t(out_.size() - 20));
  return out_;
}

// The result is 16 raw bytes that may include zeros, so use it with its size and not as a C
// string.
std::string longTermKey(const std::string& username, const std::string& realm, const std::string& password) {
  std::string in = username + ":" + realm + ":" + password;
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(in.data(), in.size(), md, &len, EVP_md5(), nullptr);
  return std::string(reinterpret_cast<char*>(md), len);
}

std::vector<uint8_t> channelData(uint16_t channel, std::span<const uint8_t> data) {
  std::vector<uint8_t> out;
  out.reserve(data.size() + 4);
  put16(out, channel);
  put16(out, uint16_t(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// The returned data points into b and must not outlive it. Bytes after the stated length are
// ignored, which allows for padding.
std::optional<ChannelFrame> parseChannelData(std::span<const uint8_t> b) {
  if (b.size() < 4 || (b[0] & 0xC0) != 0x40) return std::nullopt;
  uint16_t channel = get16(b.data()), len = get16(b.data() + 2);
  if (size_t(len) + 4 > b.size()) return std::nullopt;
  return ChannelFrame{channel, b.subspan(4, len)};
}

// The relay worker files pending requests under this id, so it has to differ between requests in
// flight.
TransactionId newTransactionId() {
  TransactionId t;
  RAND_bytes(t.data(), int(t.size()));
  return t;
}

}  // namespace moto::net::stun
