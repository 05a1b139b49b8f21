#pragma once
// Engine math: left-handed, y up, z forward, x right. Angles in degrees unless a
// name says radians. Euler angles are (x pitch, y yaw, z roll), applied roll first,
// then pitch, then yaw; read back, each lies in [0, 360). Positive pitch lowers
// the nose.
#include <cmath>
#include <cstdint>

namespace moto {

inline constexpr float kPi = 3.14159265358979323846f;
inline constexpr float kDeg2Rad = kPi / 180.0f;
inline constexpr float kRad2Deg = 180.0f / kPi;
inline constexpr float kInfinity = INFINITY;

inline float clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline int clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline float clamp01(float v) { return clamp(v, 0.0f, 1.0f); }
inline float lerp(float a, float b, float t) { return a + (b - a) * clamp01(t); }
inline float lerpUnclamped(float a, float b, float t) { return a + (b - a) * t; }
inline float sign(float v) { return v >= 0.0f ? 1.0f : -1.0f; }

// Brings an angle into [0, 360).
float wrapAngle360(float degrees);
// Brings an angle into (-180, 180].
float wrapAngle180(float degrees);
// Shortest signed difference from `current` to `target`, in (-180, 180].
float deltaAngle(float current, float target);
// Rounds to the nearest whole number, halves to the even neighbour (2.5 -> 2, 3.5 -> 4).
float roundHalfEven(float v);
// Rounded half to even, NaN as 0 and anything beyond int's range as its
// nearest end: a float's conversion to int is otherwise undefined there.
int roundHalfEvenToInt(float v);
// Whether a float holds `d` (finite and no larger than the largest float): a
// double's conversion to float is undefined beyond that.
bool fitsFloat(double d);

// Critically damped smoother: moves `current` towards `target` with smooth time
// `smoothTime` (at least 0.0001 s) over `dt`, keeping its velocity in `velocity`.
// Never overshoots: on passing the target it lands on it with zero velocity.
float smoothDamp(float current, float target, float& velocity, float smoothTime, float dt);
// The angular form: the target is first moved to the nearest equivalent angle.
float smoothDampAngle(float current, float target, float& velocity, float smoothTime, float dt);

struct Vector2 {
  float x = 0, y = 0;
  constexpr Vector2() = default;
  constexpr Vector2(float x_, float y_) : x(x_), y(y_) {}
  Vector2 operator+(Vector2 o) const { return {x + o.x, y + o.y}; }
  Vector2 operator-(Vector2 o) const { return {x - o.x, y - o.y}; }
  Vector2 operator-() const { return {-x, -y}; }
  Vector2 operator*(float s) const { return {x * s, y * s}; }
  Vector2 operator/(float s) const { return {x / s, y / s}; }
  Vector2& operator+=(Vector2 o) { x += o.x; y += o.y; return *this; }
  Vector2& operator-=(Vector2 o) { x -= o.x; y -= o.y; return *this; }
  bool operator==(const Vector2&) const = default;
  float sqrMagnitude() const { return x * x + y * y; }
  float magnitude() const { return std::sqrt(sqrMagnitude()); }
  static Vector2 scale(Vector2 a, Vector2 b) { return {a.x * b.x, a.y * b.y}; }
};
inline Vector2 operator*(float s, Vector2 v) { return v * s; }

struct Vector3 {
  float x = 0, y = 0, z = 0;
  constexpr Vector3() = default;
  constexpr Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
  Vector3 operator+(const Vector3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  Vector3 operator-(const Vector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  Vector3 operator-() const { return {-x, -y, -z}; }
  Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
  Vector3 operator/(float s) const { return {x / s, y / s, z / s}; }
  Vector3& operator+=(const Vector3& o) { x += o.x; y += o.y; z += o.z; return *this; }
  Vector3& operator-=(const Vector3& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
  Vector3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
  bool operator==(const Vector3&) const = default;
  float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
  float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }

  float sqrMagnitude() const { return x * x + y * y + z * z; }
  float magnitude() const { return std::sqrt(sqrMagnitude()); }
  // Unit vector, or zero when the length is 1e-5 or less.
  Vector3 normalized() const {
    float m = magnitude();
    return m > 1e-5f ? *this / m : Vector3{};
  }

  static float dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
  static Vector3 cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  }
  static Vector3 scale(const Vector3& a, const Vector3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
  static float distance(const Vector3& a, const Vector3& b) { return (a - b).magnitude(); }
  static Vector3 lerp(const Vector3& a, const Vector3& b, float t) { return a + (b - a) * clamp01(t); }
  static Vector3 project(const Vector3& v, const Vector3& onNormal);
  static Vector3 projectOnPlane(const Vector3& v, const Vector3& planeNormal);
  // Unsigned angle between two directions, degrees.
  static float angle(const Vector3& a, const Vector3& b);

  static constexpr Vector3 zero() { return {0, 0, 0}; }
  static constexpr Vector3 one() { return {1, 1, 1}; }
  static constexpr Vector3 up() { return {0, 1, 0}; }
  static constexpr Vector3 down() { return {0, -1, 0}; }
  static constexpr Vector3 right() { return {1, 0, 0}; }
  static constexpr Vector3 left() { return {-1, 0, 0}; }
  static constexpr Vector3 forward() { return {0, 0, 1}; }
  static constexpr Vector3 back() { return {0, 0, -1}; }
};
inline Vector3 operator*(float s, const Vector3& v) { return v * s; }

struct Quaternion {
  float x = 0, y = 0, z = 0, w = 1;
  constexpr Quaternion() = default;
  constexpr Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
  bool operator==(const Quaternion&) const = default;

  static constexpr Quaternion identity() { return {0, 0, 0, 1}; }
  // Rotation of `degrees` about `axis` (need not be unit length; zero gives identity).
  static Quaternion angleAxis(float degrees, const Vector3& axis);
  // Roll (z), then pitch (x), then yaw (y).
  static Quaternion euler(float pitch, float yaw, float roll);
  static Quaternion euler(const Vector3& e) { return euler(e.x, e.y, e.z); }
  // Rotation whose forward is `forward` and whose up is as close to `up` as it can be.
  static Quaternion lookRotation(const Vector3& forward, const Vector3& up = Vector3::up());
  // Rotation that turns direction `from` onto direction `to`.
  static Quaternion fromToRotation(const Vector3& from, const Vector3& to);
  static Quaternion inverse(const Quaternion& q) { return {-q.x, -q.y, -q.z, q.w}; }
  // The four-component dot product.
  static float dot(const Quaternion& a, const Quaternion& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
  // Angle in degrees of the rotation between two rotations (0..180).
  static float angle(const Quaternion& a, const Quaternion& b);
  // Normalised linear blend along the shorter arc; t clamped to 0..1.
  static Quaternion lerp(const Quaternion& a, const Quaternion& b, float t);
  static Quaternion lerpUnclamped(const Quaternion& a, const Quaternion& b, float t);
  // Spherical blend along the shorter arc; t clamped to 0..1.
  static Quaternion slerp(const Quaternion& a, const Quaternion& b, float t);
  static Quaternion slerpUnclamped(const Quaternion& a, const Quaternion& b, float t);
  // Turns `from` towards `to` by at most `maxDegrees`.
  static Quaternion rotateTowards(const Quaternion& from, const Quaternion& to, float maxDegrees);

  // Unit length; identity for a (near) zero quaternion.
  Quaternion normalized() const {
    float n = std::sqrt(dot(*this, *this));
    if (n < 1e-12f) return identity();
    return {x / n, y / n, z / n, w / n};
  }
  // Euler angles (pitch, yaw, roll), each in [0, 360).
  Vector3 eulerAngles() const;
  void toAngleAxis(float& degrees, Vector3& axis) const;

  // Rotation product: (a * b) applies b first, then a.
  Quaternion operator*(const Quaternion& b) const {
    return {w * b.x + x * b.w + y * b.z - z * b.y,
            w * b.y + y * b.w + z * b.x - x * b.z,
            w * b.z + z * b.w + x * b.y - y * b.x,
            w * b.w - x * b.x - y * b.y - z * b.z};
  }
  Vector3 operator*(const Vector3& v) const {
    // v' = v + 2w(u x v) + 2 u x (u x v), with u = (x, y, z)
    Vector3 u{x, y, z};
    Vector3 t = Vector3::cross(u, v) * 2.0f;
    return v + t * w + Vector3::cross(u, t);
  }

  Vector3 forward() const { return *this * Vector3::forward(); }
  Vector3 right() const { return *this * Vector3::right(); }
  Vector3 up() const { return *this * Vector3::up(); }
};

struct Color {
  float r = 0, g = 0, b = 0, a = 1;
  constexpr Color() = default;
  constexpr Color(float r_, float g_, float b_, float a_ = 1.0f) : r(r_), g(g_), b(b_), a(a_) {}
  bool operator==(const Color&) const = default;
  static Color lerp(const Color& a, const Color& b, float t) {
    t = clamp01(t);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
  }
  // Hue, saturation, value each 0..1.
  static Color fromHSV(float h, float s, float v);
  void toHSV(float& h, float& s, float& v) const;
  static constexpr Color white() { return {1, 1, 1, 1}; }
  static constexpr Color black() { return {0, 0, 0, 1}; }
  static constexpr Color clear() { return {0, 0, 0, 0}; }
};

// A half-line: origin plus unit direction.
struct Ray {
  Vector3 origin;
  Vector3 direction;  // unit length
  Vector3 point(float distance) const { return origin + direction * distance; }
};

}  // namespace moto
