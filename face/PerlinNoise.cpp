/*
 * Computes classic lattice gradient noise. A coordinate is offset by kN and split by lattice()
 * into two neighbouring lattice indices and the signed distances to them; corners() mixes those
 * indices through the permutation table p_. The gradients at the corners are dotted with the
 * distances and blended along an s-curve. init() builds the tables once, lazily, on the first
 * noise call, and the get* methods sum octaves of doubling frequency and halving weight.
 */
#include "face/PerlinNoise.h"

#include <cmath>
#include <random>
#include <utility>

namespace Grael {

namespace {

struct Lattice {
  int b0;
  int b1;
  float r0;
  float r1;
};

Lattice lattice(float t) {
  // The offset keeps inputs down to -4096 non-negative before truncation. Worked: t = 2.25 gives s
  // = 4098.25, b0 = 4098 & 1023 = 2, b1 = 3, r0 = 0.25, r1 = -0.75.
  float s = t + static_cast<float>(PerlinNoise::kN);
  // Beyond the range of an int (a noise clock that has run for months, or one
  // huge step) whole lattice periods are taken off first, exactly: the noise
  // goes on repeating. Infinity and NaN count as 0.
  if (!(std::fabs(s) < 2147483648.0f))
    s = std::isfinite(s) ? std::fmod(s, static_cast<float>(PerlinNoise::kB)) : 0.0f;
  const int whole = static_cast<int>(s);
  Lattice l;
  l.b0 = whole & PerlinNoise::kBM;
  // Masking wraps the right neighbour, so b0 = 1023 gives b1 = 0.
  l.b1 = (l.b0 + 1) & PerlinNoise::kBM;
  l.r0 = s - static_cast<float>(whole);
  l.r1 = l.r0 - 1.0f;
  return l;
}

// The permuted indices of the four lattice corners around a point of the plane.
struct Corners {
  int b00;
  int b10;
  int b01;
  int b11;
};

Corners corners(const int* p, const Lattice& lx, const Lattice& ly) {
  const int i = p[lx.b0];
  const int j = p[lx.b1];
  // p_ holds the permutation twice, so i + ly.b0, at most 1023 + 1023, stays inside the table.
  return Corners{p[i + ly.b0], p[j + ly.b0], p[i + ly.b1], p[j + ly.b1]};
}

// The same curve as smoothstep, written as r^2 (3 - 2r).
float sCurve(float r) { return r * r * (3.0f - 2.0f * r); }

float lerp(float a, float u, float v) { return u + a * (v - u); }

// Scales to unit length; a zero gradient stays zero.
void normalize2(float v[2]) {
  const float length = std::sqrt(v[0] * v[0] + v[1] * v[1]);
  if (length == 0.0f) return;
  const float s = 1.0f / length;
  v[0] *= s;
  v[1] *= s;
}

void normalize3(float v[3]) {
  const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (length == 0.0f) return;
  const float s = 1.0f / length;
  v[0] *= s;
  v[1] *= s;
  v[2] *= s;
}

}  // namespace

PerlinNoise::PerlinNoise(int octaves, float frequency, float amplitude, int seed)
    : octaves_(octaves), frequency_(frequency), amplitude_(amplitude), seed_(seed) {}

void PerlinNoise::ensureInit() {
  if (!needsInit_) return;
  needsInit_ = false;
  init();
}

void PerlinNoise::init() {
  // A generator of the object's own, seeded with the stored seed, makes the tables depend only on
  // the seed.
  std::mt19937 generator(static_cast<std::mt19937::result_type>(seed_));
  // A value in [-1, 1) in steps of 1/1024.
  auto r = [&generator]() {
    return static_cast<float>(static_cast<int>(generator() % 2048u) - kB) / static_cast<float>(kB);
  };
  for (int i = 0; i < kB; ++i) {
    p_[i] = i;
    g1_[i] = r();
    g2_[i][0] = r();
    g2_[i][1] = r();
    normalize2(g2_[i]);
    g3_[i][0] = r();
    g3_[i][1] = r();
    g3_[i][2] = r();
    normalize3(g3_[i]);
  }
  // Swaps each slot, from the top down, with a slot drawn from the whole table, leaving a
  // permutation of 0..1023.
  for (int k = kBM; k > 0; --k) {
    const int j = static_cast<int>(generator() % static_cast<unsigned>(kB));
    std::swap(p_[k], p_[j]);
  }
  // Copies the first kB + 2 entries behind the first kB, filling all kTable slots, so a sum of two
  // indices below kB can index any table without wrapping.
  for (int i = 0; i < kB + 2; ++i) {
    p_[kB + i] = p_[i];
    g1_[kB + i] = g1_[i];
    g2_[kB + i][0] = g2_[i][0];
    g2_[kB + i][1] = g2_[i][1];
    for (int c = 0; c < 3; ++c) g3_[kB + i][c] = g3_[i][c];
  }
}

float PerlinNoise::noise1(float x) {
  ensureInit();
  const Lattice l = lattice(x);
  const float u = l.r0 * g1_[p_[l.b0]];
  const float v = l.r1 * g1_[p_[l.b1]];
  // At a lattice point r0 is 0, so u and the s-curve are both 0 and the noise is 0 there.
  return lerp(sCurve(l.r0), u, v);
}

float PerlinNoise::noise2(const float v[2]) {
  ensureInit();
  const Lattice lx = lattice(v[0]);
  const Lattice ly = lattice(v[1]);
  const Corners k = corners(p_, lx, ly);
  auto at = [](const float g[2], float rx, float ry) { return rx * g[0] + ry * g[1]; };
  const float sx = sCurve(lx.r0);
  const float a = lerp(sx, at(g2_[k.b00], lx.r0, ly.r0), at(g2_[k.b10], lx.r1, ly.r0));
  const float b = lerp(sx, at(g2_[k.b01], lx.r0, ly.r1), at(g2_[k.b11], lx.r1, ly.r1));
  return lerp(sCurve(ly.r0), a, b);
}

float PerlinNoise::noise3(const Vector3& v) {
  ensureInit();
  const Lattice lx = lattice(v.x);
  const Lattice ly = lattice(v.y);
  const Lattice lz = lattice(v.z);
  const Corners k = corners(p_, lx, ly);
  auto at = [](const float g[3], float rx, float ry, float rz) {
    return rx * g[0] + ry * g[1] + rz * g[2];
  };
  const float sx = sCurve(lx.r0);
  const float sy = sCurve(ly.r0);
  const float sz = sCurve(lz.r0);
  // Blends the four corners of one z layer; bz shifts the corner indices through the doubled
  // tables, and rz is the z distance to that layer.
  auto plane = [&](int bz, float rz) {
    return lerp(sy, lerp(sx, at(g3_[k.b00 + bz], lx.r0, ly.r0, rz), at(g3_[k.b10 + bz], lx.r1, ly.r0, rz)),
                lerp(sx, at(g3_[k.b01 + bz], lx.r0, ly.r1, rz), at(g3_[k.b11 + bz], lx.r1, ly.r1, rz)));
  };
  const float c = plane(lz.b0, lz.r0);
  const float d = plane(lz.b1, lz.r1);
  return lerp(sz, c, d);
}

float PerlinNoise::get1D(float x) {
  float sum = 0.0f;
  float weight = amplitude_;
  // Worked: with 3 octaves, amplitude 1 and frequency 2, x = 0.5 sums noise1(1) + 0.5 noise1(2) +
  // 0.25 noise1(4).
  float at = frequency_ * x;
  for (int k = 0; k < octaves_; ++k) {
    sum += weight * noise1(at);
    weight *= 0.5f;
    at *= 2.0f;
  }
  return sum;
}

float PerlinNoise::get2D(float v[2]) {
  float sum = 0.0f;
  float weight = amplitude_;
  v[0] *= frequency_;
  v[1] *= frequency_;
  for (int k = 0; k < octaves_; ++k) {
    sum += weight * noise2(v);
    weight *= 0.5f;
    v[0] *= 2.0f;
    v[1] *= 2.0f;
  }
  return sum;
}

float PerlinNoise::get3D(Vector3& v) {
  float sum = 0.0f;
  float weight = amplitude_;
  v = v * frequency_;
  for (int k = 0; k < octaves_; ++k) {
    sum += weight * noise3(v);
    weight *= 0.5f;
    v = v * 2.0f;
  }
  return sum;
}

}  // namespace Grael
