/*
 * Builds and combines the matrices that carry a point from object to world to view to clip space.
 * Each builder starts from the identity that a new Matrix4 holds and overwrites the cells it
 * needs, through at(row, col), which hides the column-major storage. Products apply the right-hand
 * matrix first, so a chain reads projection * view * model. The transform methods differ in how
 * they treat translation and w.
 */
#include "engine/render/Matrix4.h"

#include <cmath>

namespace moto {

Matrix4 Matrix4::translation(const Vector3& t) {
  Matrix4 r;
  r.at(0, 3) = t.x;
  r.at(1, 3) = t.y;
  r.at(2, 3) = t.z;
  return r;
}

// Expects a unit quaternion, since nothing here divides by its length. A quarter turn about y has
// y = w = 0.7071, which makes at(0, 2) equal 1 and so carries +z onto +x.
Matrix4 Matrix4::rotation(const Quaternion& q) {
  Matrix4 r;
  const float x = q.x, y = q.y, z = q.z, w = q.w;
  r.at(0, 0) = 1 - 2 * (y * y + z * z);
  r.at(0, 1) = 2 * (x * y - z * w);
  r.at(0, 2) = 2 * (x * z + y * w);
  r.at(1, 0) = 2 * (x * y + z * w);
  r.at(1, 1) = 1 - 2 * (x * x + z * z);
  r.at(1, 2) = 2 * (y * z - x * w);
  r.at(2, 0) = 2 * (x * z - y * w);
  r.at(2, 1) = 2 * (y * z + x * w);
  r.at(2, 2) = 1 - 2 * (x * x + y * y);
  return r;
}

Matrix4 Matrix4::scale(const Vector3& s) {
  Matrix4 r;
  r.at(0, 0) = s.x;
  r.at(1, 1) = s.y;
  r.at(2, 2) = s.z;
  return r;
}

Matrix4 Matrix4::trs(const Vector3& t, const Quaternion& q, const Vector3& s) {
  Matrix4 r = rotation(q);
  // Multiplying the columns by the scale equals rotation * scale without a full matrix product;
  // scaling the rows would stretch along the parent's axes instead.
  for (int row = 0; row < 3; ++row) {
    r.at(row, 0) *= s.x;
    r.at(row, 1) *= s.y;
    r.at(row, 2) *= s.z;
  }
  r.at(0, 3) = t.x;
  r.at(1, 3) = t.y;
  r.at(2, 3) = t.z;
  return r;
}

// The depth row sends n to -1 and f to +1 after the divide by w. With n = 1 and f = 3 it holds 2
// and -3: z = 1 gives -1 / 1 = -1, and z = 3 gives 3 / 3 = 1. n and f must differ.
Matrix4 Matrix4::perspective(float fovY, float aspect, float n, float f) {
  Matrix4 r;
  const float t = 1.0f / std::tan(fovY * kDeg2Rad * 0.5f);
  r.at(0, 0) = t / (aspect > 1e-6f ? aspect : 1e-6f);
  r.at(1, 1) = t;
  r.at(2, 2) = (f + n) / (f - n);
  r.at(2, 3) = -2.0f * f * n / (f - n);
  // Copies view z into w, so the perspective divide shrinks things with distance; the identity's 1
  // in the corner has to go, or w would be z + 1.
  r.at(3, 2) = 1.0f;
  r.at(3, 3) = 0.0f;
  return r;
}

// Maps each range onto -1 to 1 and leaves w at 1. Opposite bounds must differ, as their
// differences are divisors.
Matrix4 Matrix4::orthographic(float l, float rt, float b, float t, float n, float f) {
  Matrix4 r;
  r.at(0, 0) = 2.0f / (rt - l);
  r.at(1, 1) = 2.0f / (t - b);
  r.at(2, 2) = 2.0f / (f - n);
  r.at(0, 3) = -(rt + l) / (rt - l);
  r.at(1, 3) = -(t + b) / (t - b);
  r.at(2, 3) = -(f + n) / (f - n);
  return r;
}

Matrix4 Matrix4::view(const Vector3& position, const Quaternion& rotation) {
  // Inverse of translation * rotation: R^T * T(-p).
  Matrix4 r = Matrix4::rotation(Quaternion::inverse(rotation.normalized()));
  // The eye is moved by the inverse rotation already in r, so the eye's own position ends up at
  // the view origin.
  Vector3 t = r.transformDirection(-position);
  r.at(0, 3) = t.x;
  r.at(1, 3) = t.y;
  r.at(2, 3) = t.z;
  return r;
}

Matrix4 Matrix4::operator*(const Matrix4& b) const {
  Matrix4 r;
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += at(row, k) * b.at(k, c);
      r.at(row, c) = s;
    }
  return r;
}

void Matrix4::transform4(const Vector3& p, float out[4]) const {
  for (int row = 0; row < 4; ++row) out[row] = at(row, 0) * p.x + at(row, 1) * p.y + at(row, 2) * p.z + at(row, 3);
}

Vector3 Matrix4::transformPoint(const Vector3& p) const {
  float v[4];
  transform4(p, v);
  // Keeps a point in the eye's plane from dividing by zero. A point behind the eye has a negative
  // w and comes out mirrored, so callers that must tell the two apart need transform4.
  const float w = std::fabs(v[3]) > 1e-12f ? v[3] : 1e-12f;
  return {v[0] / w, v[1] / w, v[2] / w};
}

Vector3 Matrix4::transformPointAffine(const Vector3& p) const {
  return {at(0, 0) * p.x + at(0, 1) * p.y + at(0, 2) * p.z + at(0, 3),
          at(1, 0) * p.x + at(1, 1) * p.y + at(1, 2) * p.z + at(1, 3),
          at(2, 0) * p.x + at(2, 1) * p.y + at(2, 2) * p.z + at(2, 3)};
}

Vector3 Matrix4::transformDirection(const Vector3& d) const {
  return {at(0, 0) * d.x + at(0, 1) * d.y + at(0, 2) * d.z, at(1, 0) * d.x + at(1, 1) * d.y + at(1, 2) * d.z,
          at(2, 0) * d.x + at(2, 1) * d.y + at(2, 2) * d.z};
}

Matrix4 Matrix4::transposed() const {
  Matrix4 r;
  for (int row = 0; row < 4; ++row)
    for (int c = 0; c < 4; ++c) r.at(row, c) = at(c, row);
  return r;
}

// Divides the matrix of cofactors by the determinant. Working on the raw array is fine in either
// storage order, because transposing and inverting can be done in any order.
Matrix4 Matrix4::inverse() const {
  const float* a = m;
  float inv[16];
  inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
           a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
  inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
           a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
  inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
           a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
  inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
            a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
  inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
           a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
  inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
           a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
  inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
           a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
  inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
            a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
  inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
           a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
  inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
           a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
  inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
            a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
  inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
            a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
  inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
           a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
  inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
           a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
  inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
            a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
  inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
            a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
  float det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
  // The limit is absolute: a uniform scale of 1e-5 has a determinant of 1e-15 and is inverted,
  // while 1e-7 gives 1e-21 and returns the identity.
  if (std::fabs(det) < 1e-20f) return {};
  Matrix4 r;
  const float id = 1.0f / det;
  for (int i = 0; i < 16; ++i) r.m[i] = inv[i] * id;
  return r;
}

}  // namespace moto
