#pragma once
// Value types of the engine: texture coordinates, points and directions,
// rotations (axis and angle, quaternions) and 4x4 matrices.
//
// Matrices are column-major (OpenGL's layout): m[k] is column k / 4, row k % 4,
// so a Matrix4 can go to glMultMatrixf as it is. Products are written in the
// order OpenGL applies them to column vectors.
//
// The quaternion product, the quaternion's rotation matrix and the Euler order
// are this engine's own conventions (see Quaternion); everything that composes
// rotations relies on them, so they must stay as they are.

#include <cstddef>

namespace Grael {

// Largest finite single-precision float: the result of dividing a vector by 0.
constexpr float kLargestFloat = 3.4028235e38f;

// The epsilon every normalisation in the engine uses.
constexpr float kNormalizeEpsilon = 1e-6f;

struct Vector2 {
  float u = 0.0f;
  float v = 0.0f;

  Vector2() = default;
  Vector2(float u_, float v_) : u(u_), v(v_) {}

  bool operator==(const Vector2& o) const { return u == o.u && v == o.v; }
  bool operator!=(const Vector2& o) const { return !(*this == o); }
};

struct Vector3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;

  Vector3() = default;
  Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

  Vector3 operator+(const Vector3& o) const { return Vector3(x + o.x, y + o.y, z + o.z); }
  Vector3 operator-(const Vector3& o) const { return Vector3(x - o.x, y - o.y, z - o.z); }
  Vector3 operator*(float s) const { return Vector3(x * s, y * s, z * s); }
  // Division by 0 gives the largest float in all three components, whatever
  // their signs; any other divisor multiplies by its single-precision reciprocal.
  Vector3 operator/(float s) const;

  Vector3& operator+=(const Vector3& o) {
    x += o.x;
    y += o.y;
    z += o.z;
    return *this;
  }

  bool operator==(const Vector3& o) const { return x == o.x && y == o.y && z == o.z; }
  bool operator!=(const Vector3& o) const { return !(*this == o); }

  float dot(const Vector3& o) const { return x * o.x + y * o.y + z * o.z; }
  float length() const;

  // Scales to unit length only when eps < length (strictly); otherwise the
  // vector stays as it is. Returns the vector.
  Vector3& normalize(float eps);

  // (a x b) normalised with the engine's epsilon; a zero cross product stays zero.
  static Vector3 unitCross(const Vector3& a, const Vector3& b);
};

// Unit normal of triangle a, b, c, on the side from which a, b, c run
// counter-clockwise; the zero vector for a degenerate triangle.
Vector3 faceNormal(const Vector3& a, const Vector3& b, const Vector3& c);

struct AxisAngle {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float angle = 0.0f;  // radians; the axis is never normalised

  AxisAngle() = default;
  AxisAngle(float x_, float y_, float z_, float angle_) : x(x_), y(y_), z(z_), angle(angle_) {}

  Vector3 getAxis() const { return Vector3(x, y, z); }
};

struct Matrix4d;

struct Matrix4 {
  float m[16];

  // Leaves the elements unset: set them (identity, a copy, a product) before use.
  Matrix4() {}
  Matrix4(float m0, float m1, float m2, float m3, float m4, float m5, float m6, float m7, float m8,
          float m9, float m10, float m11, float m12, float m13, float m14, float m15);
  explicit Matrix4(const float src[16]) { fromArray(src); }

  static Matrix4 identity();

  void fromArray(const float src[16]);
  Matrix4& loadIdentity();

  float& operator[](std::size_t k) { return m[k]; }
  float operator[](std::size_t k) const { return m[k]; }
  const float* data() const { return m; }
  float* data() { return m; }

  bool operator==(const Matrix4& o) const;
  bool operator!=(const Matrix4& o) const { return !(*this == o); }

  // this x other: P[i + 4j] = sum over k of this[i + 4k] * other[k + 4j].
  Matrix4 multiply(const Matrix4& other) const;
  Matrix4d multiply(const Matrix4d& other) const;
  Matrix4 operator*(const Matrix4& other) const { return multiply(other); }

  // Upper 3x4 applied to the point; the fourth row is ignored.
  Vector3 transformPoint(const Vector3& p) const;
  Matrix4 scale(float s) const;
  Matrix4 transpose() const;
  // Inverse of a rotation-plus-translation matrix.
  Matrix4 rigidInverse() const;
  Matrix4& negate();
};

// Double-precision twin of Matrix4 with the same layout and operations.
struct Matrix4d {
  double m[16];

  Matrix4d() {}
  Matrix4d(double m0, double m1, double m2, double m3, double m4, double m5, double m6, double m7,
           double m8, double m9, double m10, double m11, double m12, double m13, double m14,
           double m15);
  explicit Matrix4d(const double src[16]) { fromArray(src); }
  explicit Matrix4d(const Matrix4& f);

  void fromArray(const double src[16]);
  Matrix4d& loadIdentity();

  double& operator[](std::size_t k) { return m[k]; }
  double operator[](std::size_t k) const { return m[k]; }

  Matrix4d multiply(const Matrix4d& other) const;
  Matrix4d multiply(const Matrix4& other) const;
  Vector3 transformPoint(const Vector3& p) const;
  Matrix4d scale(double s) const;
  Matrix4d transpose() const;
  Matrix4d rigidInverse() const;
  Matrix4d& negate();
};

// Rotation as x, y, z, w (w the scalar part); the identity is (0, 0, 0, 1).
struct Quaternion {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float w = 1.0f;

  Quaternion() = default;
  Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
  explicit Quaternion(const AxisAngle& aa) { fromAxisAngle(aa); }

  bool operator==(const Quaternion& o) const {
    return x == o.x && y == o.y && z == o.z && w == o.w;
  }
  bool operator!=(const Quaternion& o) const { return !(*this == o); }

  Quaternion& setIdentity();
  // Angles in degrees: a turns about y, b about z, c about x; the result is
  // Z(b) (x) Y(a) (x) X(c) in Hamilton terms. Sets and returns this quaternion.
  Quaternion& fromEulerDegrees(float a, float b, float c);
  // (sin(angle/2) axis, cos(angle/2)); the axis is used as given.
  Quaternion& fromAxisAngle(const AxisAngle& aa);

  Quaternion add(const Quaternion& q) const;
  // p.multiply(q) is q (x) p in Hamilton terms: the argument stands on the
  // left. toMatrix(p.multiply(q)) == toMatrix(p) x toMatrix(q).
  Quaternion multiply(const Quaternion& q) const;
  Quaternion conjugate() const { return Quaternion(-x, -y, -z, w); }
  float normSquared() const { return x * x + y * y + z * z + w * w; }
  // The identity for the zero quaternion.
  Quaternion inverse() const;

  // Rotation matrix of the quaternion as stored (not normalised); the
  // transpose of the usual column-major layout, matching multiply().
  Matrix4 toMatrix() const;
  // Inverse of toMatrix(): sets this quaternion from the matrix's rotation.
  Quaternion& fromMatrix(const Matrix4& mat);
  AxisAngle toAxisAngle() const;
};

}  // namespace Grael
