#pragma once
// How a networked variable's value goes on the wire. Whole numbers as
// variable-length integers, floats and the vector types as their floats,
// fixed texts cut to their capacity, enums as their number. A type of the
// game's own adds a pair of free functions netWrite/netRead in its namespace.
#include <cstdint>
#include <limits>
#include <type_traits>

#include "engine/core/Math.h"
#include "net/FixedString.h"
#include "net/Wire.h"

namespace moto::net {

inline void netWrite(ByteWriter& w, bool v) { w.boolean(v); }
inline void netRead(ByteReader& r, bool& v) { v = r.boolean(); }

template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
void netWrite(ByteWriter& w, T v) {
  if constexpr (std::is_signed_v<T>) w.svarint(v);
  else w.varint(v);
}
template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
void netRead(ByteReader& r, T& v) {
  if constexpr (std::is_signed_v<T>) {
    int64_t x = r.svarint();
    if (x < static_cast<int64_t>(std::numeric_limits<T>::min()) || x > static_cast<int64_t>(std::numeric_limits<T>::max()))
      r.fail();
    v = r.ok() ? static_cast<T>(x) : T{};
  } else {
    v = static_cast<T>(r.varint(std::numeric_limits<T>::max()));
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
inline void netRead(ByteReader& r, float& v) { v = r.f32(); }

inline void netWrite(ByteWriter& w, const Vector2& v) { w.f32(v.x), w.f32(v.y); }
inline void netRead(ByteReader& r, Vector2& v) { v.x = r.f32(), v.y = r.f32(); }
inline void netWrite(ByteWriter& w, const Vector3& v) { w.f32(v.x), w.f32(v.y), w.f32(v.z); }
inline void netRead(ByteReader& r, Vector3& v) { v.x = r.f32(), v.y = r.f32(), v.z = r.f32(); }
inline void netWrite(ByteWriter& w, const Quaternion& q) { w.f32(q.x), w.f32(q.y), w.f32(q.z), w.f32(q.w); }
inline void netRead(ByteReader& r, Quaternion& q) { q.x = r.f32(), q.y = r.f32(), q.z = r.f32(), q.w = r.f32(); }
inline void netWrite(ByteWriter& w, const Color& c) { w.f32(c.r), w.f32(c.g), w.f32(c.b), w.f32(c.a); }
inline void netRead(ByteReader& r, Color& c) { c.r = r.f32(), c.g = r.f32(), c.b = r.f32(), c.a = r.f32(); }

template <size_t N>
void netWrite(ByteWriter& w, const FixedString<N>& s) {
  w.text(s.str());
}
template <size_t N>
void netRead(ByteReader& r, FixedString<N>& s) {
  s = FixedString<N>(r.text(N));
}

}  // namespace moto::net
