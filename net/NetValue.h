#pragma once
// How a networked variable's value goes on the wire. Whole numbers as
// variable-length integers, floats and the vector types as their floats,
// fixed texts cut to their capacity, enums as their number. A type of the
// game's own adds a pair of free functions netWrite/netRead in its namespace.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "engine/core/Math.h"
#include "engine/scene/BinaryFields.h"
#include "net/FixedString.h"
#include "net/Wire.h"

namespace moto::net {

inline void netWrite(ByteWriter& w, bool v) { w.boolean(v); }
inline void netRead(ByteReader& r, bool& v) { v = r.boolean(); }

template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
void netWrite(ByteWriter& w, T v) {
  if constexpr (std::is_signed_v<T>) w.varI(v);
  else w.varU(v);
}
template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
void netRead(ByteReader& r, T& v) {
  if constexpr (std::is_signed_v<T>) {
    int64_t x = r.varI();
    if (x < static_cast<int64_t>(std::numeric_limits<T>::min()) || x > static_cast<int64_t>(std::numeric_limits<T>::max()))
      r.fail("a value out of range");
    v = r.ok() ? static_cast<T>(x) : T{};
  } else {
    v = static_cast<T>(r.varU(std::numeric_limits<T>::max(), "a number"));
  }
}

template <class T>
  requires std::is_enum_v<T>
void netWrite(ByteWriter& w, T v) {
  netWrite(w, static_cast<std::underlying_type_t<T>>(v));
}
template <class T>
  requires std::is_enum_v<T>
void netRead(ByteReader& r, T& v) {
  std::underlying_type_t<T> u{};
  netRead(r, u);
  v = static_cast<T>(u);
}

inline void netWrite(ByteWriter& w, float v) { w.f32(v); }
inline void netRead(ByteReader& r, float& v) {
  v = r.f32();
  // Nothing we send is NaN or infinite; such a value would poison the physics.
  if (!std::isfinite(v)) {
    r.fail("a float that is not finite");
    v = 0;
  }
}

inline void netWrite(ByteWriter& w, const Vector2& v) { w.f32(v.x), w.f32(v.y); }
inline void netRead(ByteReader& r, Vector2& v) { netRead(r, v.x); netRead(r, v.y); }
inline void netWrite(ByteWriter& w, const Vector3& v) { w.f32(v.x), w.f32(v.y), w.f32(v.z); }
inline void netRead(ByteReader& r, Vector3& v) { netRead(r, v.x); netRead(r, v.y); netRead(r, v.z); }
inline void netWrite(ByteWriter& w, const Quaternion& q) { w.f32(q.x), w.f32(q.y), w.f32(q.z), w.f32(q.w); }
inline void netRead(ByteReader& r, Quaternion& q) { netRead(r, q.x); netRead(r, q.y); netRead(r, q.z); netRead(r, q.w); }
inline void netWrite(ByteWriter& w, const Color& c) { w.f32(c.r), w.f32(c.g), w.f32(c.b), w.f32(c.a); }
inline void netRead(ByteReader& r, Color& c) { netRead(r, c.r); netRead(r, c.g); netRead(r, c.b); netRead(r, c.a); }

// A float in whole multiples of `step`, within +-range: a zigzagged
// variable-length integer, so small values (a lean, a spring's travel) take
// one or two bytes. The sender clamps to the range; a receiver refuses what
// lies beyond it, so it always sees the sender's value within step / 2.
inline int64_t quantiseFloat(float v, float step, float range) {
  if (!std::isfinite(v)) v = 0;
  v = std::clamp(v, -range, range);
  return static_cast<int64_t>(std::llround(static_cast<double>(v) / step));
}
inline void netWriteQuantised(ByteWriter& w, float v, float step, float range) { w.varI(quantiseFloat(v, step, range)); }
inline void netReadQuantised(ByteReader& r, float& v, float step, float range) {
  const int64_t q = r.varI();
  const int64_t limit = static_cast<int64_t>(std::ceil(static_cast<double>(range) / step));
  if (q > limit || q < -limit) r.fail("a value out of range");
  v = r.ok() ? static_cast<float>(static_cast<double>(q) * step) : 0.0f;
}

// A record of the game's own (a colour choice, say) goes as its reflected fields.
template <class T>
  requires requires(T& t, Fields& f) { t.reflect(f); }
void netWrite(ByteWriter& w, const T& v) {
  encodeValue(w, v);
}
template <class T>
  requires requires(T& t, Fields& f) { t.reflect(f); }
void netRead(ByteReader& r, T& v) {
  decodeValue(r, v);
}

template <size_t N>
void netWrite(ByteWriter& w, const FixedString<N>& s) {
  w.text(s.str());
}
template <size_t N>
void netRead(ByteReader& r, FixedString<N>& s) {
  s = FixedString<N>(r.text(N));
}

}  // namespace moto::net
