/*
 * Implements the vector, matrix and quaternion arithmetic declared with the types. Matrices index
 * m[i + 4*j] as row i, column j, and both precisions share one rigid-inverse routine. A Matrix4
 * times a Matrix4d is computed wholly in double. Quaternions convert to and from matrices and
 * axis-angle form, and fromMatrix recovers the quaternion that toMatrix encodes.
 */
#include "engine/Math.h"

#include <cmath>

namespace Grael {

// ---------------------------------------------------------------- Vector3

Vector3 Vector3::operator/(float s) const {
  // Only an exact zero takes this path; the result is the fixed large value rather than the
  // infinities or NaN that 1/0 would produce.
  if (s == 0.0f) {
    return Vector3(kLargestFloat, kLargestFloat, kLargestFloat);
  }
  const float r = 1.0f / s;
  return Vector3(x * r, y * r, z * r);
}

float Vector3::length() const { return std::sqrt(x * x + y * y + z * z); }

Vector3& Vector3::normalize(float eps) {
  const float len = length();
  // The test is strict, so a zero vector, or one no longer than eps, is returned unchanged instead
  // of being divided by a tiny length.
  if (eps < len) {
    const float r = 1.0f / len;
    x *= r;
    y *= r;
    z *= r;
  }
  return *this;
}

Vector3 Vector3::unitCross(const Vector3& a, const Vector3& b) {
  Vector3 c(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
  c.normalize(kNormalizeEpsilon);
  return c;
}

Vector3 faceNormal(const Vector3& a, const Vector3& b, const Vector3& c) {
  return Vector3::unitCross(b - a, c - a);
}

// ---------------------------------------------------------------- Matrix4

Matrix4::Matrix4(float m0, float m1, float m2, float m3, float m4, float m5, float m6, float m7,
                 float m8, float m9, float m10, float m11, float m12, float m13, float m14,
                 float m15)
    : m{m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15} {}

Matrix4 Matrix4::identity() {
  Matrix4 r;
  r.loadIdentity();
  return r;
}

void Matrix4::fromArray(const float src[16]) {
  for (int k = 0; k < 16; ++k) m[k] = src[k];
}

Matrix4& Matrix4::loadIdentity() {
  for (float& e : m) e = 0.0f;
  m[0] = m[5] = m[10] = m[15] = 1.0f;
  return *this;
}

bool Matrix4::operator==(const Matrix4& o) const {
  for (int k = 0; k < 16; ++k) {
    if (m[k] != o.m[k]) return false;
  }
  return true;
}

Matrix4 Matrix4::multiply(const Matrix4& other) const {
  Matrix4 p;
  for (int j = 0; j < 4; ++j) {
    for (int i = 0; i < 4; ++i) {
      float sum = 0.0f;
      // Element (row i, column j) is the dot product of this matrix's row i with other's column j.
      // Example: when this is the identity, p.m equals other.m.
      for (int k = 0; k < 4; ++k) sum += m[i + 4 * k] * other.m[k + 4 * j];
      p.m[i + 4 * j] = sum;
    }
  }
  return p;
}

// Widens this matrix to double first, so the whole product is computed in double precision.
Matrix4d Matrix4::multiply(const Matrix4d& other) const { return Matrix4d(*this).multiply(other); }

Vector3 Matrix4::transformPoint(const Vector3& p) const {
  // The translation comes from m[12..14]. The fourth row is never read, so there is no division by
  // w.
  return Vector3(m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12],
                 m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
                 m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]);
}

Matrix4 Matrix4::scale(float s) const {
  Matrix4 r;
  for (int k = 0; k < 16; ++k) r.m[k] = m[k] * s;
  return r;
}

Matrix4 Matrix4::transpose() const {
  Matrix4 t;
  for (int j = 0; j < 4; ++j) {
    for (int i = 0; i < 4; ++i) t.m[i + 4 * j] = m[j + 4 * i];
  }
  return t;
}

namespace {

// Shared by both precisions: the 3x3 block transposed, the translation turned back.
template <typename M>
M rigidInverseOf(const M& a) {
  M t;
  for (int j = 0; j < 3; ++j) {
    // Copies the transposed 3x3 block, which is the inverse only when that block is an orthonormal
    // rotation.
    for (int i = 0; i < 3; ++i) t.m[i + 4 * j] = a.m[j + 4 * i];
  }
  // The result's bottom row is always 0, 0, 0, 1, whatever a's bottom row held.
  t.m[3] = t.m[7] = t.m[11] = 0;
  // The new translation is minus the transposed rotation times the old translation: each entry
  // dots one column of the rotation with m[12..14]. Example: a pure translation (5, 0, 0) with an
  // identity rotation gives (-5, 0, 0).
  t.m[12] = -(a.m[0] * a.m[12] + a.m[1] * a.m[13] + a.m[2] * a.m[14]);
  t.m[13] = -(a.m[4] * a.m[12] + a.m[5] * a.m[13] + a.m[6] * a.m[14]);
  t.m[14] = -(a.m[8] * a.m[12] + a.m[9] * a.m[13] + a.m[10] * a.m[14]);
  t.m[15] = 1;
  return t;
}

}  // namespace

Matrix4 Matrix4::rigidInverse() const { return rigidInverseOf(*this); }

Matrix4& Matrix4::negate() {
  for (float& e : m) e = -e;
  return *this;
}

// ---------------------------------------------------------------- Matrix4d

Matrix4d::Matrix4d(double m0, double m1, double m2, double m3, double m4, double m5, double m6,
                   double m7, double m8, double m9, double m10, double m11, double m12,
                   double m13, double m14, double m15)
    : m{m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15} {}

Matrix4d::Matrix4d(const Matrix4& f) {
  for (int k = 0; k < 16; ++k) m[k] = f.m[k];
}

void Matrix4d::fromArray(const double src[16]) {
  for (int k = 0; k < 16; ++k) m[k] = src[k];
}

Matrix4d& Matrix4d::loadIdentity() {
  for (double& e : m) e = 0.0;
  m[0] = m[5] = m[10] = m[15] = 1.0;
  return *this;
}

Matrix4d Matrix4d::multiply(const Matrix4d& other) const {
  Matrix4d p;
  for (int j = 0; j < 4; ++j) {
    for (int i = 0; i < 4; ++i) {
      double sum = 0.0;
      for (int k = 0; k < 4; ++k) sum += m[i + 4 * k] * other.m[k + 4 * j];
      p.m[i + 4 * j] = sum;
    }
  }
  return p;
}

Matrix4d Matrix4d::multiply(const Matrix4& other) const { return multiply(Matrix4d(other)); }

Vector3 Matrix4d::transformPoint(const Vector3& p) const {
  // Computed in double, then each component is rounded to float.
  return Vector3(static_cast<float>(m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12]),
                 static_cast<float>(m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13]),
                 static_cast<float>(m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]));
}

Matrix4d Matrix4d::scale(double s) const {
  Matrix4d r;
  for (int k = 0; k < 16; ++k) r.m[k] = m[k] * s;
  return r;
}

Matrix4d Matrix4d::transpose() const {
  Matrix4d t;
  for (int j = 0; j < 4; ++j) {
    for (int i = 0; i < 4; ++i) t.m[i + 4 * j] = m[j + 4 * i];
  }
  return t;
}

Matrix4d Matrix4d::rigidInverse() const { return rigidInverseOf(*this); }

Matrix4d& Matrix4d::negate() {
  for (double& e : m) e = -e;
  return *this;
}

// ---------------------------------------------------------------- Quaternion

Quaternion& Quaternion::setIdentity() {
  x = y = z = 0.0f;
  w = 1.0f;
  return *this;
}

namespace {

// Half of an angle in degrees, in radians, worked in double with the
// single-precision pi and rounded to single precision.
float halfAngleRadians(float degrees) {
  // Example: 180 degrees gives half of pi, about 1.5707964.
  return static_cast<float>(static_cast<double>(degrees) * static_cast<double>(3.1415927f) /
                            180.0 * 0.5);
}

}  // namespace

Quaternion& Quaternion::fromEulerDegrees(float a, float b, float c) {
  const float ha = halfAngleRadians(a);
  const float hb = halfAngleRadians(b);
  const float hc = halfAngleRadians(c);
  // Sines and cosines are taken in double, and each is rounded to float before they are combined.
  const float sa = static_cast<float>(std::sin(static_cast<double>(ha)));
  const float ca = static_cast<float>(std::cos(static_cast<double>(ha)));
  const float sb = static_cast<float>(std::sin(static_cast<double>(hb)));
  const float cb = static_cast<float>(std::cos(static_cast<double>(hb)));
  const float sc = static_cast<float>(std::sin(static_cast<double>(hc)));
  const float cc = static_cast<float>(std::cos(static_cast<double>(hc)));
  // Example: a = 90, b = c = 0 gives sa = ca ≈ 0.7071, sb = sc = 0 and cb = cc = 1, so the result
  // is (0, 0.7071, 0, 0.7071), a quarter turn about y.
  x = sc * ca * cb - cc * sa * sb;
  y = cb * cc * sa + sb * ca * sc;
  z = sb * ca * cc - cb * sc * sa;
  w = cc * ca * cb + sc * sa * sb;
  return *this;
}

Quaternion& Quaternion::fromAxisAngle(const AxisAngle& aa) {
  // The angle is in radians and the axis is used as given, so the result has unit norm only when
  // the axis is a unit vector.
  const float half = aa.angle / 2.0f;
  const float s = std::sin(half);
  x = s * aa.x;
  y = s * aa.y;
  z = s * aa.z;
  w = std::cos(half);
  return *this;
}

Quaternion Quaternion::add(const Quaternion& q) const {
  return Quaternion(x + q.x, y + q.y, z + q.z, w + q.w);
}

Quaternion Quaternion::multiply(const Quaternion& q) const {
  const Quaternion& p = *this;
  return Quaternion(p.w * q.x + p.x * q.w + p.z * q.y - p.y * q.z,
                    p.w * q.y + p.y * q.w + p.x * q.z - p.z * q.x,
                    p.w * q.z + p.z * q.w + p.y * q.x - p.x * q.y,
                    p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z);
}

Quaternion Quaternion::inverse() const {
  // The conjugate divided by the squared norm; for a unit quaternion this equals the conjugate.
  const float n = normSquared();
  if (n > 0.0f) {
    const float r = 1.0f / n;
    return Quaternion(-x * r, -y * r, -z * r, w * r);
  }
  return Quaternion(0.0f, 0.0f, 0.0f, 1.0f);
}

Matrix4 Quaternion::toMatrix() const {
  // Doubled products shared by the nine entries. The result is a pure rotation only for a unit
  // quaternion.
  const float xx = 2 * x * x, yy = 2 * y * y, zz = 2 * z * z;
  const float xy = 2 * x * y, xz = 2 * x * z, yz = 2 * y * z;
  const float wx = 2 * w * x, wy = 2 * w * y, wz = 2 * w * z;
  return Matrix4(1 - (yy + zz), xy - wz, xz + wy, 0,  //
                 xy + wz, 1 - (zz + xx), yz - wx, 0,  //
                 xz - wy, yz + wx, 1 - (yy + xx), 0,  //
                 0, 0, 0, 1);
}

Quaternion& Quaternion::fromMatrix(const Matrix4& mat) {
  const float* m = mat.m;
  // t is 1 plus the trace. For a unit quaternion passed through toMatrix, t equals 4w², so s =
  // 4|w| and w comes back non-negative (q and -q give the same rotation). Example: the identity
  // gives t = 4, s = 4, w = 1 and x = y = z = 0.
  const float t = m[0] + 1.0f + m[5] + m[10];
  if (t > 1e-8f) {
    const float s = 2.0f * std::sqrt(t);
    x = (m[9] - m[6]) / s;
    y = (m[2] - m[8]) / s;
    z = (m[4] - m[1]) / s;
    w = s * 0.25f;
  } else if (m[0] > m[5] && m[0] > m[10]) {
    const float s = 2.0f * std::sqrt(m[0] + 1.0f - m[5] - m[10]);
    x = s * 0.25f;
    y = (m[4] + m[1]) / s;
    z = (m[8] + m[2]) / s;
    w = (m[9] - m[6]) / s;
  } else if (m[5] > m[10]) {
    const float s = 2.0f * std::sqrt(m[5] + 1.0f - m[0] - m[10]);
    x = (m[4] + m[1]) / s;
    y = s * 0.25f;
    z = (m[9] + m[6]) / s;
    w = (m[2] - m[8]) / s;
  } else {
    const float s = 2.0f * std::sqrt(m[10] + 1.0f - m[0] - m[5]);
    x = (m[8] + m[2]) / s;
    y = (m[9] + m[6]) / s;
    z = s * 0.25f;
    w = (m[4] - m[1]) / s;
  }
  return *this;
}

AxisAngle Quaternion::toAxisAngle() const {
  const float w2 = w * w;
  float f = 1.0f;
  // Near w² = 1 the angle is about zero and the axis is undefined, so f stays 1 and x, y, z pass
  // through unscaled instead of being divided by nearly zero. Example: (0, 0.7071, 0, 0.7071)
  // gives f ≈ 1.4142, axis (0, 1, 0) and angle ≈ pi/2.
  if (static_cast<double>(w2) < 0.99999999) {
    f = static_cast<float>(1.0 / std::sqrt(1.0 - static_cast<double>(w2)));
  }
  const float angle = static_cast<float>(2.0 * std::acos(static_cast<double>(w)));
  return AxisAngle(x * f, y * f, z * f, angle);
}

}  // namespace Grael
