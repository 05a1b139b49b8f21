/*
 * Turns messages, positions and rotations into their compact wire form and back. Writers clamp or
 * round to whole steps; readers mark the ByteReader as failed on a bad value, so callers check
 * r.ok() after reading. Each read must mirror its write field by field, since nothing on the wire
 * names the fields.
 */
#include "net/Protocol.h"

#include <algorithm>
#include <cmath>

namespace moto::net::proto {

void appendMessage(ByteWriter& packet, Msg type, const ByteWriter& payload) {
  packet.u8(static_cast<uint8_t>(type));
  packet.varU(payload.size());
  append(packet, payload.data());
}

void write(ByteWriter& w, const Hello& h) {
  writeU32(w, h.magic);
  w.varU(h.protocol);
  w.text(h.appVersion);
}

// False for a damaged message or a wrong magic; the protocol number is only read, and comparing it
// is left to the caller.
bool read(ByteReader& r, Hello& h) {
  h.magic = readU32(r);
  h.protocol = static_cast<uint32_t>(r.varU(UINT32_MAX, "a protocol version"));
  h.appVersion = r.text(kMaxVersionText);
  return r.ok() && h.magic == kMagic;
}

namespace {
constexpr float kMaxCoordinate = 1.0e6f;  // metres; beyond it a value is clamped
// Rounds to the nearest step: 1.2345 m becomes 617, read back as 1.234 m.
int64_t quantise(float v) {
  v = std::clamp(v, -kMaxCoordinate, kMaxCoordinate);
  return static_cast<int64_t>(std::llround(v / kPositionStep));
}
}  // namespace

void writePosition(ByteWriter& w, const Vector3& p) {
  w.varI(quantise(p.x));
  w.varI(quantise(p.y));
  w.varI(quantise(p.z));
}

Vector3 readPosition(ByteReader& r) {
  // One step of slack above the largest count the clamped writer can produce.
  const int64_t limit = static_cast<int64_t>(kMaxCoordinate / kPositionStep) + 1;
  Vector3 p;
  float* c[3] = {&p.x, &p.y, &p.z};
  for (float* v : c) {
    int64_t q = r.varI();
    if (q > limit || q < -limit) r.fail("a value out of range");
    *v = static_cast<float>(q) * kPositionStep;
  }
  // One bad coordinate discards all three, so no half-read position gets out.
  return r.ok() ? p : Vector3{};
}

namespace {
constexpr float kRotScale = 511.0f / 0.70710678f;  // the three smallest lie in [-1/sqrt2, 1/sqrt2]
}

uint32_t packRotation(const Quaternion& in) {
  float v[4] = {in.x, in.y, in.z, in.w};
  float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3]);
  if (!(len > 1e-6f)) return 3u << 30;  // identity
  int largest = 0;
  for (int i = 0; i < 4; ++i) {
    v[i] /= len;
    if (std::fabs(v[i]) > std::fabs(v[largest])) largest = i;
  }
  // q and -q are the same rotation: make the dropped component positive.
  float sign = v[largest] < 0 ? -1.0f : 1.0f;
  uint32_t out = static_cast<uint32_t>(largest) << 30;
  int shift = 20;
  for (int i = 0; i < 4; ++i) {
    if (i == largest) continue;
    int q = static_cast<int>(std::lround(std::clamp(v[i] * sign, -0.70710678f, 0.70710678f) * kRotScale));
    // Adding 511 moves -511..511 to 0..1022, which fits 10 unsigned bits. For (0, 0.6, 0, 0.8) w
    // is dropped, and y gives 434, stored as 945.
    out |= static_cast<uint32_t>(q + 511) << shift;
    shift -= 10;
  }
  return out;
}

Quaternion unpackRotation(uint32_t packed) {
  int largest = static_cast<int>(packed >> 30);
  float v[4];
  float sum = 0;
  int shift = 20;
  for (int i = 0; i < 4; ++i) {
    if (i == largest) continue;
    int q = static_cast<int>((packed >> shift) & 0x3FF) - 511;
    shift -= 10;
    v[i] = static_cast<float>(q) / kRotScale;
    sum += v[i] * v[i];
  }
  // Rounding can lift the sum slightly above 1, and the root of a negative number would be NaN. In
  // the example above, w returns as about 0.7996.
  v[largest] = std::sqrt(std::max(0.0f, 1.0f - sum));
  Quaternion q{v[0], v[1], v[2], v[3]};
  return q.normalized();
}

}  // namespace moto::net::proto
