#pragma once
// Seeded gradient noise on a lattice of 1024 points, in one, two and three
// dimensions, with octave sums. The tables are built at the first noise
// evaluation from a random generator of the object's own, seeded with its
// seed, so the same seed gives the same values in every run and the program's
// shared C generator is left alone.

#include "engine/Math.h"

namespace Grael {

class PerlinNoise {
 public:
  static constexpr int kB = 1024;       // lattice points
  static constexpr int kBM = kB - 1;    // lattice mask
  static constexpr int kN = 4096;       // offset added to every coordinate
  static constexpr int kTable = kB + kB + 2;

  PerlinNoise(int octaves, float frequency, float amplitude, int seed);

  float noise1(float x);
  float noise2(const float v[2]);
  float noise3(const Vector3& v);

  // Sum over k < octaves of amplitude * 0.5^k * noise1(frequency * x * 2^k);
  // 0 without octaves (the tables are then not built).
  float get1D(float x);
  // The same over noise2 / noise3; the point is scaled in place, first by
  // frequency, then by 2 after each octave.
  float get2D(float v[2]);
  float get3D(Vector3& v);

  int getOctaves() const { return octaves_; }
  float getFrequency() const { return frequency_; }
  float getAmplitude() const { return amplitude_; }
  int getSeed() const { return seed_; }
  bool isReady() const { return !needsInit_; }

 private:
  void ensureInit();
  void init();

  int octaves_;
  float frequency_;
  float amplitude_;
  int seed_;
  int p_[kTable];
  float g3_[kTable][3];
  float g2_[kTable][2];
  float g1_[kTable];
  bool needsInit_ = true;
};

}  // namespace Grael

using Grael::PerlinNoise;
