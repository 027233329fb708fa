// Seeded lattice noise.

#include "face/PerlinNoise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

// Points off the lattice, some negative (above -4096).
const float kPoints[] = {0.1f, 0.37f, 1.5f, 2.75f, 17.2f, 300.01f, -3.3f, -1000.6f};

}  // namespace

TEST(PerlinNoiseTest, TheSeedDecidesTheValues) {
  PerlinNoise a(1, 1.0f, 1.0f, 42), same(1, 1.0f, 1.0f, 42), b(1, 1.0f, 1.0f, 43), c(1, 1.0f, 1.0f, 44);
  int differentB = 0, differentC = 0;
  for (float x : kPoints) {
    EXPECT_EQ(a.noise1(x), same.noise1(x));
    const float v[2] = {x, 0.5f * x};
    EXPECT_EQ(a.noise2(v), same.noise2(v));
    EXPECT_EQ(a.noise3(Grael::Vector3(x, 0.25f, -x)), same.noise3(Grael::Vector3(x, 0.25f, -x)));
    differentB += a.noise1(x) != b.noise1(x);
    differentC += b.noise1(x) != c.noise1(x);
  }
  EXPECT_GE(differentB, 6);
  EXPECT_GE(differentC, 6);
}

TEST(PerlinNoiseTest, ZeroAtIntegersBoundedAndPeriodic) {
  PerlinNoise n(1, 1.0f, 1.0f, 42);
  for (int x : {0, 1, 2, 7, 1023, 1024, 5000, -1, -4095}) EXPECT_EQ(n.noise1(static_cast<float>(x)), 0.0f) << x;
  float largest = 0.0f;
  for (int k = 0; k < 4000; ++k) largest = std::max(largest, std::fabs(n.noise1(0.0137f + 0.25f * k)));
  EXPECT_GT(largest, 0.05f);
  EXPECT_LE(largest, 0.5f);
  // One lattice period is 1024 in every coordinate (points chosen so both are exact).
  for (float x : {0.25f, 3.5f, 100.125f}) {
    EXPECT_EQ(n.noise1(x), n.noise1(x + 1024.0f));
    const float v[2] = {x, 7.75f}, w[2] = {x + 1024.0f, 7.75f + 1024.0f};
    EXPECT_EQ(n.noise2(v), n.noise2(w));
    EXPECT_EQ(n.noise3(Grael::Vector3(x, 2.5f, 9.0625f)),
              n.noise3(Grael::Vector3(x + 1024.0f, 2.5f + 1024.0f, 9.0625f - 1024.0f)));
  }
}

TEST(PerlinNoiseTest, PointsBeyondTheIntRangeRepeatTheLattice) {
  // Found by fuzzing: the head channel's noise clocks grow with every idle
  // step, and its top octave reached the lattice at 2.16585e9, past an int.
  PerlinNoise n(1, 1.0f, 1.0f, 42);
  // Whole numbers, all exact floats, a period apart across the end of the int range.
  const float inside = 2147483648.0f - 4096.0f - 1024.0f;  // with the offset, just below 2^31
  for (float x : {inside + 1024.0f, inside + 2048.0f, 2.16585e9f}) {
    EXPECT_EQ(n.noise1(x), 0.0f) << x;
    const float v[2] = {x, 7.75f}, w[2] = {inside, 7.75f};
    EXPECT_EQ(n.noise2(v), n.noise2(w)) << x;
    EXPECT_EQ(n.noise3(Grael::Vector3(2.5f, x, 9.0625f)), n.noise3(Grael::Vector3(2.5f, inside, 9.0625f))) << x;
  }
  for (float x : {3.0e38f, -3.0e38f, INFINITY, -INFINITY, NAN}) EXPECT_EQ(n.noise1(x), 0.0f) << x;
  // The head channel's octave sum at clocks of months and more.
  PerlinNoise head(7, 8.0f, 0.5f, 42);
  for (float clock : {4.3e6f, 5e7f, 1e12f}) {
    const float value = head.get1D(clock);
    EXPECT_TRUE(std::isfinite(value)) << clock;
    EXPECT_LE(std::fabs(value), 1.0f) << clock;
  }
}

TEST(PerlinNoiseTest, OctaveSumOfTheHeadChannelSettings) {
  PerlinNoise head(7, 8.0f, 0.5f, 42);
  PerlinNoise plain(1, 1.0f, 1.0f, 42);
  for (float x : {0.013f, 0.2f, 1.7f}) {
    float expected = 0.0f;
    for (int k = 0; k < 7; ++k)
      expected += 0.5f * std::pow(0.5f, static_cast<float>(k)) * plain.noise1(8.0f * x * std::pow(2.0f, static_cast<float>(k)));
    EXPECT_NEAR(head.get1D(x), expected, 1e-6f) << x;
  }
}

TEST(PerlinNoiseTest, NoOctavesGiveZeroWithoutBuildingTables) {
  PerlinNoise none(0, 8.0f, 0.5f, 42);
  EXPECT_EQ(none.get1D(0.3f), 0.0f);
  EXPECT_FALSE(none.isReady());
  none.noise1(0.3f);
  EXPECT_TRUE(none.isReady());
}

TEST(PerlinNoiseTest, MultiDimensionalSumsScaleTheCallersPoint) {
  PerlinNoise n(3, 2.0f, 1.0f, 42);
  PerlinNoise one(1, 1.0f, 1.0f, 42);
  float v[2] = {0.3f, 0.7f};
  const float sum2 = n.get2D(v);
  EXPECT_FLOAT_EQ(v[0], 0.3f * 2.0f * 8.0f);
  EXPECT_FLOAT_EQ(v[1], 0.7f * 2.0f * 8.0f);
  float expected = 0.0f;
  for (int k = 0; k < 3; ++k) {
    const float p[2] = {0.3f * 2.0f * (1 << k), 0.7f * 2.0f * (1 << k)};
    expected += std::pow(0.5f, static_cast<float>(k)) * one.noise2(p);
  }
  EXPECT_NEAR(sum2, expected, 1e-6f);

  Grael::Vector3 p(0.3f, 0.7f, -0.2f);
  n.get3D(p);
  EXPECT_FLOAT_EQ(p.x, 0.3f * 16.0f);
  EXPECT_FLOAT_EQ(p.y, 0.7f * 16.0f);
  EXPECT_FLOAT_EQ(p.z, -0.2f * 16.0f);
}

TEST(PerlinNoiseTest, LeavesTheSharedGeneratorAlone) {
  std::srand(1234);
  const int first = std::rand();
  std::srand(1234);
  PerlinNoise n(7, 8.0f, 0.5f, 42);
  n.noise1(0.5f);
  EXPECT_EQ(std::rand(), first);
}
