/*
 * Holds the out-of-line maths for angles, rounding, damping, vectors, rotations and colours.
 * Angles go in and out in degrees and become radians only inside. The rotation code builds on a
 * few pieces: lookRotation falls back on fromToRotation, which uses angleAxis for opposite
 * directions, and rotateTowards measures with angle and moves with slerpUnclamped. Directions that
 * normalize to zero give the identity rotation.
 */
#include "engine/core/Math.h"

#include <cfloat>
#include <climits>

#include <algorithm>

namespace moto {

// Subtracts whole turns, rounding down so that negatives land in range too: -30 is in turn -1 and
// becomes 330.
float wrapAngle360(float degrees) {
  float r = degrees - std::floor(degrees / 360.0f) * 360.0f;
  if (r >= 360.0f) r -= 360.0f;  // float rounding of tiny negatives
  if (r < 0.0f) r = 0.0f;
  return r;
}

// The range is above -180 up to and including 180: 190 becomes -170.
float wrapAngle180(float degrees) {
  float r = wrapAngle360(degrees);
  return r > 180.0f ? r - 360.0f : r;
}

// The signed shorter way round: from 350 to 10 the difference -340 wraps to 20. An exact half turn
// comes out as +180.
float deltaAngle(float current, float target) {
  float d = wrapAngle360(target - current);
  return d > 180.0f ? d - 360.0f : d;
}

// Ties go to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -1.5 gives -2.
float roundHalfEven(float v) {
  float lower = std::floor(v);
  float diff = v - lower;
  if (diff > 0.5f) return lower + 1.0f;
  if (diff < 0.5f) return lower;
  return std::fmod(lower, 2.0f) == 0.0f ? lower : lower + 1.0f;
}

// Casting NaN or an out-of-range float to int is undefined, so NaN becomes 0 and the rest is held
// at the int limits.
int roundHalfEvenToInt(float v) {
  if (std::isnan(v)) return 0;
  const float r = roundHalfEven(v);
  // 2^31 is a float exactly; every float below it converts.
  if (r >= 2147483648.0f) return INT_MAX;
  if (r < -2147483648.0f) return INT_MIN;
  return static_cast<int>(r);
}

bool fitsFloat(double d) { return std::fabs(d) <= static_cast<double>(FLT_MAX); }

// A critically damped spring. The caller keeps velocity between calls, since it is both read and
// updated here.
float smoothDamp(float current, float target, float& velocity, float smoothTime, float dt) {
  smoothTime = std::max(0.0001f, smoothTime);
  float omega = 2.0f / smoothTime;
  float x = omega * dt;
  // Approximates exp(-x) without calling it: x = 1 gives 1 / 2.715, about 0.368.
  float k = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
  float change = current - target;
  float temp = (velocity + omega * change) * dt;
  velocity = (velocity - omega * temp) * k;
  float result = target + (change + temp) * k;
  // True when the step passed the target: going from 0 to 10, a result of 10.2 is pinned to 10 and
  // the velocity dropped.
  if ((target - current > 0.0f) == (result > target)) {
    result = target;
    velocity = 0.0f;
  }
  return result;
}

// Aims at the target's nearest equivalent: from 350 towards 10 it heads for 370, so the result may
// leave 0..360.
float smoothDampAngle(float current, float target, float& velocity, float smoothTime, float dt) {
  return smoothDamp(current, current + deltaAngle(current, target), velocity, smoothTime, dt);
}

Vector3 Vector3::project(const Vector3& v, const Vector3& n) {
  float d = dot(n, n);
  // Dividing by dot(n, n) lets n have any length; an n near zero yields zero, so projectOnPlane
  // then returns v unchanged.
  if (d < 1e-12f) return {};
  return n * (dot(v, n) / d);
}

Vector3 Vector3::projectOnPlane(const Vector3& v, const Vector3& n) { return v - project(v, n); }

float Vector3::angle(const Vector3& a, const Vector3& b) {
  float denom = std::sqrt(a.sqrMagnitude() * b.sqrMagnitude());
  if (denom < 1e-15f) return 0.0f;
  // Rounding can push the ratio just past 1, where acos gives NaN.
  return std::acos(clamp(dot(a, b) / denom, -1.0f, 1.0f)) * kRad2Deg;
}

Quaternion Quaternion::angleAxis(float degrees, const Vector3& axis) {
  Vector3 n = axis.normalized();
  if (n.sqrMagnitude() == 0.0f) return identity();
  float h = degrees * kDeg2Rad * 0.5f;
  float s = std::sin(h);
  return {n.x * s, n.y * s, n.z * s, std::cos(h)};
}

Quaternion Quaternion::euler(float pitch, float yaw, float roll) {
  // kPi / 360 halves the angle and converts it to radians in one step. Roll turns first, then
  // pitch, then yaw.
  double hx = pitch * (kPi / 360.0), hy = yaw * (kPi / 360.0), hz = roll * (kPi / 360.0);
  double sx = std::sin(hx), cx = std::cos(hx);
  double sy = std::sin(hy), cy = std::cos(hy);
  double sz = std::sin(hz), cz = std::cos(hz);
  // yaw * pitch * roll
  return {static_cast<float>(cy * sx * cz + sy * cx * sz),
          static_cast<float>(sy * cx * cz - cy * sx * sz),
          static_cast<float>(cy * cx * sz - sy * sx * cz),
          static_cast<float>(cy * cx * cz + sy * sx * sz)};
}

// Undoes euler() as a rotation, not always number for number: pitch comes from asin, so euler(100,
// 0, 0) reads back as about (80, 180, 180). A pitch of -10 returns as 350.
Vector3 Quaternion::eulerAngles() const {
  double qx = x, qy = y, qz = z, qw = w;
  double n = qx * qx + qy * qy + qz * qz + qw * qw;
  if (n > 0) {
    double inv = 1.0 / std::sqrt(n);
    qx *= inv; qy *= inv; qz *= inv; qw *= inv;
  }
  double m12 = 2.0 * (qy * qz - qw * qx);
  double px, py, pz;
  // m12 is minus the sine of the pitch. Close to vertical both atan2 calls below would get
  // arguments near zero, and yaw and roll would be noise.
  if (std::fabs(m12) < 0.999999) {
    px = std::asin(-m12);
    py = std::atan2(2.0 * (qx * qz + qw * qy), 1.0 - 2.0 * (qx * qx + qy * qy));
    pz = std::atan2(2.0 * (qx * qy + qw * qz), 1.0 - 2.0 * (qx * qx + qz * qz));
  } else {
    // Looking straight up or down: roll folds into yaw.
    px = m12 < 0 ? kPi / 2.0 : -kPi / 2.0;
    py = std::atan2(-2.0 * (qx * qz - qw * qy), 1.0 - 2.0 * (qy * qy + qz * qz));
    pz = 0.0;
  }
  return {wrapAngle360(static_cast<float>(px * (180.0 / kPi))),
          wrapAngle360(static_cast<float>(py * (180.0 / kPi))),
          wrapAngle360(static_cast<float>(pz * (180.0 / kPi)))};
}

void Quaternion::toAngleAxis(float& degrees, Vector3& axis) const {
  Quaternion q = normalized();
  // q and -q are the same rotation; choosing w >= 0 keeps the angle within 0..180.
  if (q.w < 0) q = {-q.x, -q.y, -q.z, -q.w};
  float s = std::sqrt(std::max(0.0f, 1.0f - q.w * q.w));
  degrees = 2.0f * std::acos(clamp(q.w, -1.0f, 1.0f)) * kRad2Deg;
  // With almost no turn the axis can't be recovered, so a fixed one is given.
  axis = s < 1e-6f ? Vector3::right() : Vector3{q.x / s, q.y / s, q.z / s};
}

Quaternion Quaternion::lookRotation(const Vector3& forwardIn, const Vector3& upIn) {
  Vector3 f = forwardIn.normalized();
  if (f.sqrMagnitude() == 0.0f) return identity();
  Vector3 r = Vector3::cross(upIn, f);
  if (r.sqrMagnitude() < 1e-12f) {
    // Forward parallel to up: any right axis will do; keep it stable.
    return fromToRotation(Vector3::forward(), f);
  }
  r = r.normalized();
  // upIn need not be perpendicular to forward; this rebuilt up is.
  Vector3 u = Vector3::cross(f, r);
  // Columns of the rotation matrix are r, u, f.
  float m00 = r.x, m01 = u.x, m02 = f.x;
  float m10 = r.y, m11 = u.y, m12 = f.y;
  float m20 = r.z, m21 = u.z, m22 = f.z;
  float trace = m00 + m11 + m22;
  Quaternion q;
  // Each branch solves first for a component that is safely large, since the others are divided by
  // s. For a half turn about y the trace is -1, m11 is largest, s is 4 and y becomes 1.
  if (trace > 0.0f) {
    float s = std::sqrt(trace + 1.0f) * 2.0f;
    q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
  } else if (m00 > m11 && m00 > m22) {
    float s = std::sqrt(1.0f + m00 - m11 - m22) * 2.0f;
    q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
  } else if (m11 > m22) {
    float s = std::sqrt(1.0f + m11 - m00 - m22) * 2.0f;
    q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
  } else {
    float s = std::sqrt(1.0f + m22 - m00 - m11) * 2.0f;
    q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
  }
  return q.normalized();
}

Quaternion Quaternion::fromToRotation(const Vector3& from, const Vector3& to) {
  Vector3 a = from.normalized(), b = to.normalized();
  if (a.sqrMagnitude() == 0.0f || b.sqrMagnitude() == 0.0f) return identity();
  float d = Vector3::dot(a, b);
  // Opposite directions have a cross product near zero, so a half turn about any perpendicular
  // axis is used; up replaces right when a lies along right.
  if (d < -0.999999f) {
    Vector3 axis = Vector3::cross(Vector3::right(), a);
    if (axis.sqrMagnitude() < 1e-6f) axis = Vector3::cross(Vector3::up(), a);
    return angleAxis(180.0f, axis);
  }
  Vector3 c = Vector3::cross(a, b);
  // The cross product has length sin and w is 1 + cos, whose ratio is the tangent of half the
  // angle, so normalizing gives the half-angle form without trigonometry.
  return Quaternion{c.x, c.y, c.z, 1.0f + d}.normalized();
}

float Quaternion::angle(const Quaternion& a, const Quaternion& b) {
  float d = std::min(std::fabs(dot(a.normalized(), b.normalized())), 1.0f);
  // Turns under roughly 0.16 degrees count as exactly 0, which rotateTowards tests for before
  // dividing.
  return d > 1.0f - 1e-6f ? 0.0f : std::acos(d) * 2.0f * kRad2Deg;
}

Quaternion Quaternion::lerpUnclamped(const Quaternion& a, const Quaternion& b, float t) {
  // Flipping b's sign when the dot product is negative takes the shorter way round.
  float s = dot(a, b) < 0.0f ? -1.0f : 1.0f;
  Quaternion q{a.x + (s * b.x - a.x) * t, a.y + (s * b.y - a.y) * t, a.z + (s * b.z - a.z) * t,
               a.w + (s * b.w - a.w) * t};
  return q.normalized();
}

Quaternion Quaternion::lerp(const Quaternion& a, const Quaternion& b, float t) {
  return lerpUnclamped(a, b, clamp01(t));
}

Quaternion Quaternion::slerpUnclamped(const Quaternion& a, const Quaternion& bIn, float t) {
  Quaternion b = bIn;
  float d = dot(a, b);
  if (d < 0.0f) {
    b = {-b.x, -b.y, -b.z, -b.w};
    d = -d;
  }
  // Nearly equal rotations make sin(theta) tiny, and the weights below divide by it.
  if (d > 0.9995f) return lerpUnclamped(a, b, t);
  float theta = std::acos(clamp(d, -1.0f, 1.0f));
  float st = std::sin(theta);
  float wa = std::sin((1.0f - t) * theta) / st, wb = std::sin(t * theta) / st;
  return Quaternion{a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb}
      .normalized();
}

Quaternion Quaternion::slerp(const Quaternion& a, const Quaternion& b, float t) {
  return slerpUnclamped(a, b, clamp01(t));
}

Quaternion Quaternion::rotateTowards(const Quaternion& from, const Quaternion& to, float maxDegrees) {
  float a = angle(from, to);
  if (a == 0.0f) return to;
  // The cap at 1 stops overshoot: with 90 degrees to go and 30 allowed, t is a third.
  return slerpUnclamped(from, to, std::min(1.0f, maxDegrees / a));
}

Color Color::fromHSV(float h, float s, float v) {
  // Hue is in turns and wraps, then becomes a sector 0..5 plus a fraction: 1/3 gives sector 2,
  // fraction 0, which is green.
  h = wrapAngle360(h * 360.0f) / 60.0f;
  int i = static_cast<int>(std::floor(h));
  float f = h - static_cast<float>(i);
  float p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  switch (i) {
    case 0: return {v, t, p};
    case 1: return {q, v, p};
    case 2: return {p, v, t};
    case 3: return {p, q, v};
    case 4: return {t, p, v};
    default: return {v, p, q};
  }
}

void Color::toHSV(float& h, float& s, float& v) const {
  float mx = std::max({r, g, b}), mn = std::min({r, g, b});
  float d = mx - mn;
  v = mx;
  s = mx > 0 ? d / mx : 0;
  // Greys have no hue; returning 0 also avoids dividing by zero.
  if (d <= 0) { h = 0; return; }
  float hh;
  // Hues between magenta and red would come out negative, so a full circle of 6 is added: magenta
  // gives -1 + 6 = 5, a hue of 5/6.
  if (mx == r) hh = (g - b) / d + (g < b ? 6.0f : 0.0f);
  else if (mx == g) hh = (b - r) / d + 2.0f;
  else hh = (r - g) / d + 4.0f;
  h = hh / 6.0f;
}

}  // namespace moto
