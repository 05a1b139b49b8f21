#pragma once
// The messages peers exchange. A packet is a run of messages, each a type
// byte, a variable-length payload size and the payload; a receiver skips a
// type it does not know and drops the rest of a packet whose sizes do not add
// up. Every reader here is bounds-checked (see Wire.h).
#include <cstdint>
#include <string>

#include "engine/core/Math.h"
#include "net/Wire.h"

namespace moto::net::proto {

// Raised whenever a message changes meaning; peers with another number are refused.
inline constexpr uint32_t kProtocolVersion = 2;
inline constexpr uint32_t kMagic = 0x4F544F4D;  // "MOTO"
inline constexpr size_t kMaxVersionText = 64;
inline constexpr size_t kMaxReasonText = 256;
// A packet we build is cut here when it can; a bigger one is refused on arrival.
inline constexpr size_t kDatagramBudget = 1150;
inline constexpr size_t kMaxPacket = 64 * 1024;

enum class Msg : uint8_t {
  Hello = 1,      // client -> server: magic, protocol, application version
  Welcome = 2,    // server -> client: client id, tick rate
  Refuse = 3,     // server -> client: reason
  Spawn = 4,      // server -> client: object id, prefab id, owner, flags, pose, variable state
  Despawn = 5,    // server -> client: object id
  Variables = 6,  // both ways: object id, count, (slot, value)...
  Rpc = 7,        // client -> server: object id, behaviour index, call id, arguments
  Transform = 8,  // both ways, unreliable: object id, tick, flags, [quantised pose], (slot, value)...
};

// The flags byte of a transform message: bit 0 a jump (the receiver does not
// glide), bit 1 the pose follows (else only variables changed), bits 2-7 how
// many (slot, value) pairs of the variables that ride with the pose follow it.
inline constexpr uint8_t kStateTeleport = 1;
inline constexpr uint8_t kStateHasPose = 2;
inline constexpr unsigned kMaxPoseVariables = 63;

// Appends one message (type and sized payload) to a packet.
void appendMessage(ByteWriter& packet, Msg type, const ByteWriter& payload);

// Walks the messages of a packet. False when the packet is cut short; the
// messages before the damage have been handed to `fn` already.
template <class F>
bool forEachMessage(std::span<const uint8_t> packet, F&& fn) {
  ByteReader r = readerOf(packet);
  while (!r.atEnd()) {
    uint8_t type = r.u8();
    uint64_t size = r.varU(r.remaining(), "a message size");
    auto body = take(r, static_cast<size_t>(size));
    if (!r.ok()) return false;
    fn(static_cast<Msg>(type), readerOf(body));
  }
  return r.ok();
}

struct Hello {
  uint32_t magic = kMagic;
  uint32_t protocol = kProtocolVersion;
  std::string appVersion;
};
void write(ByteWriter& w, const Hello& h);
bool read(ByteReader& r, Hello& h);

// Positions in steps of 2 mm; rotations as the three smallest components of
// the unit quaternion, 10 bits each, and 2 bits naming the largest.
inline constexpr float kPositionStep = 0.002f;
void writePosition(ByteWriter& w, const Vector3& p);
Vector3 readPosition(ByteReader& r);
uint32_t packRotation(const Quaternion& q);
Quaternion unpackRotation(uint32_t packed);

}  // namespace moto::net::proto
