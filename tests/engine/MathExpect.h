/*
 * Each overload runs EXPECT_NEAR on every component against one absolute tolerance, so a test sees
 * each mismatching component reported separately and keeps running.
 */
#pragma once
// Element-wise comparisons of the engine's math types for tests.

#include "engine/Math.h"

#include <gtest/gtest.h>

namespace mathtest {

// The tolerance is absolute. Near 1e6 a float step is already 0.0625, so at that size only exact
// equality passes.
constexpr float kTolerance = 1e-6f;

inline void expectNear(const Grael::Vector3& a, const Grael::Vector3& b, float tol = kTolerance) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

inline void expectNear(const Grael::Quaternion& a, const Grael::Quaternion& b, float tol = kTolerance) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
  EXPECT_NEAR(a.w, b.w, tol);
}

inline void expectNear(const Grael::Matrix4& a, const Grael::Matrix4& b, float tol = kTolerance) {
  // The matrix is compared as a flat array of 16 floats, and the index is added to the message so
  // a failure names the element.
  for (int k = 0; k < 16; ++k) EXPECT_NEAR(a.m[k], b.m[k], tol) << "element " << k;
}

}  // namespace mathtest
