#pragma once
// Double-precision points and the few shaping functions the face is built with.

#include <algorithm>
#include <cmath>

namespace makeface {

constexpr double kPi = 3.14159265358979323846;

struct V3 {
  double x = 0, y = 0, z = 0;
  V3() = default;
  V3(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}
  V3 operator+(const V3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  V3 operator-(const V3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  V3 operator*(double s) const { return {x * s, y * s, z * s}; }
  V3& operator+=(const V3& o) {
    x += o.x;
    y += o.y;
    z += o.z;
    return *this;
  }
  bool operator==(const V3& o) const { return x == o.x && y == o.y && z == o.z; }
  double dot(const V3& o) const { return x * o.x + y * o.y + z * o.z; }
  V3 cross(const V3& o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
  double length() const { return std::sqrt(dot(*this)); }
  V3 normalized() const {
    const double l = length();
    return l > 1e-12 ? *this * (1.0 / l) : V3(0, 0, 0);
  }
};

struct UV {
  double u = 0, v = 0;
};

inline double clamp01(double t) { return std::min(1.0, std::max(0.0, t)); }
inline double lerp(double a, double b, double t) { return a + (b - a) * t; }
// 0 at or below e0, 1 at or above e1 (e0 > e1 turns it around), smooth between.
inline double smoothstep(double e0, double e1, double x) {
  const double t = clamp01((x - e0) / (e1 - e0));
  return t * t * (3.0 - 2.0 * t);
}
// A bump of height 1 at the origin that falls to 0 at distance 1 and stays 0
// beyond: compact, so points outside it are left exactly as they were.
inline double bump(double d) {
  d = std::fabs(d);
  if (d >= 1.0) return 0.0;
  const double t = 1.0 - d * d;
  return t * t;
}
inline double bump2(double dx, double dy) { return bump(std::sqrt(dx * dx + dy * dy)); }
// Raised cosine over [-1, 1]: 1 at 0, 0 at the ends.
inline double raisedCos(double s) { return std::fabs(s) >= 1.0 ? 0.0 : 0.5 * (1.0 + std::cos(kPi * s)); }
// Smooth maximum: max(a, b) once they differ by k or more.
inline double smoothMax(double a, double b, double k) {
  const double h = std::max(k - std::fabs(a - b), 0.0) / k;
  return std::max(a, b) + h * h * k * 0.25;
}

// Rotation of p about the axis through c along the unit axis a by angle (radians).
inline V3 rotateAbout(const V3& p, const V3& c, const V3& a, double angle) {
  const V3 v = p - c;
  const double cs = std::cos(angle), sn = std::sin(angle);
  const V3 r = v * cs + a.cross(v) * sn + a * (a.dot(v) * (1.0 - cs));
  return c + r;
}

}  // namespace makeface
