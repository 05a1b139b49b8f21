#pragma once
// A 4x4 matrix for placing and projecting things, column-major (the layout
// OpenGL reads), acting on column vectors: p' = M * p. Left-handed like the
// rest of the engine: a camera looks down its +z; clip depth runs -1 (near) to
// +1 (far).
#include "engine/core/Math.h"

namespace moto {

struct Matrix4 {
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

  float& at(int row, int col) { return m[col * 4 + row]; }
  float at(int row, int col) const { return m[col * 4 + row]; }

  static Matrix4 identity() { return {}; }
  static Matrix4 translation(const Vector3& t);
  static Matrix4 rotation(const Quaternion& q);
  static Matrix4 scale(const Vector3& s);
  // Translation * rotation * scale: how a Transform places its object.
  static Matrix4 trs(const Vector3& t, const Quaternion& r, const Vector3& s);
  // Vertical field of view in degrees; aspect = width / height.
  static Matrix4 perspective(float fovYDegrees, float aspect, float nearZ, float farZ);
  static Matrix4 orthographic(float left, float right, float bottom, float top, float nearZ, float farZ);
  // The world-to-view matrix of an eye at `position` turned by `rotation`.
  static Matrix4 view(const Vector3& position, const Quaternion& rotation);

  Matrix4 operator*(const Matrix4& b) const;
  Vector3 transformPoint(const Vector3& p) const;      // with perspective divide
  Vector3 transformPointAffine(const Vector3& p) const;
  Vector3 transformDirection(const Vector3& d) const;  // ignores translation
  // x, y, z, w of M * (p, 1).
  void transform4(const Vector3& p, float out[4]) const;

  Matrix4 transposed() const;
  // General inverse; identity when the matrix is singular.
  Matrix4 inverse() const;
};

}  // namespace moto
