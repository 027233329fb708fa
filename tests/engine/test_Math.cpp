#include "MathExpect.h"
#include "engine/Math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Grael;

namespace {

using mathtest::expectNear;

Matrix4 sample() {
  return Matrix4(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
}

// Hamilton product a (x) b, the textbook form, to pin down the engine's order.
Quaternion hamilton(const Quaternion& a, const Quaternion& b) {
  return Quaternion(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
                    a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                    a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
                    a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
}

Quaternion aboutAxis(float x, float y, float z, float degrees) {
  return Quaternion(AxisAngle(x, y, z, degrees * 3.14159265f / 180.0f));
}

}  // namespace

TEST(Vector3Test, DivisionByZeroGivesLargestFloatWhateverTheSigns) {
  for (const Vector3& v : {Vector3(-1, 0, 2), Vector3(0, 0, 0), Vector3(-5, -6, -7)}) {
    const Vector3 r = v / 0.0f;
    EXPECT_EQ(r, Vector3(3.4028235e38f, 3.4028235e38f, 3.4028235e38f));
  }
  EXPECT_EQ((Vector3(1, 1, 1) / -0.0f).x, 3.4028235e38f);
}

TEST(Vector3Test, DivisionMultipliesByTheRoundedReciprocal) {
  // Find divisors where x / s and x * (1 / s) round differently, so the test
  // tells the two apart.
  int differing = 0;
  for (int i = 1; i < 200; ++i) {
    const float s = static_cast<float>(i) * 0.37f;
    const float x = 7.0f + static_cast<float>(i);
    const float r = 1.0f / s;
    const Vector3 q = Vector3(x, -x, 0.5f * x) / s;
    EXPECT_EQ(q.x, x * r);
    EXPECT_EQ(q.y, -x * r);
    EXPECT_EQ(q.z, (0.5f * x) * r);
    if (x * r != x / s) ++differing;
  }
  EXPECT_GT(differing, 0);
  // A tiny divisor is still a division, not the zero case.
  EXPECT_EQ((Vector3(1, 0, 0) / 1e-30f).x, 1.0f * (1.0f / 1e-30f));
}

TEST(Vector3Test, NormalizeOnlyWhenLongerThanEpsilon) {
  struct Case {
    Vector3 v;
    float eps;
    Vector3 expected;
  };
  const std::vector<Case> cases = {
      {Vector3(0, 0, 0), 1e-6f, Vector3(0, 0, 0)},
      {Vector3(3, 4, 0), 5.0f, Vector3(3, 4, 0)},  // length exactly eps: unchanged
      {Vector3(3, 4, 0), 6.0f, Vector3(3, 4, 0)},
      {Vector3(3, 4, 0), 4.999f, Vector3(0.6f, 0.8f, 0)},
      {Vector3(1e-7f, 0, 0), 1e-6f, Vector3(1e-7f, 0, 0)},
      {Vector3(0, -2, 0), 1e-6f, Vector3(0, -1, 0)},
  };
  for (const Case& c : cases) {
    Vector3 v = c.v;
    Vector3& ret = v.normalize(c.eps);
    EXPECT_EQ(&ret, &v);
    expectNear(v, c.expected);
  }
}

TEST(Vector3Test, FaceNormalAndUnitCross) {
  expectNear(faceNormal(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0)), Vector3(0, 0, 1));
  expectNear(faceNormal(Vector3(0, 0, 0), Vector3(0, 1, 0), Vector3(1, 0, 0)), Vector3(0, 0, -1));
  expectNear(faceNormal(Vector3(0, 0, 0), Vector3(0, 0, 5), Vector3(5, 0, 0)), Vector3(0, 1, 0));
  // Degenerate triangles: collinear and repeated points give the zero vector.
  EXPECT_EQ(faceNormal(Vector3(0, 0, 0), Vector3(1, 1, 1), Vector3(2, 2, 2)), Vector3(0, 0, 0));
  EXPECT_EQ(faceNormal(Vector3(1, 2, 3), Vector3(1, 2, 3), Vector3(4, 5, 6)), Vector3(0, 0, 0));
  expectNear(Vector3::unitCross(Vector3(2, 0, 0), Vector3(0, 3, 0)), Vector3(0, 0, 1));
}

TEST(Matrix4Test, LayoutIdentityAndProducts) {
  const Matrix4 a = sample();
  for (int k = 0; k < 16; ++k) EXPECT_EQ(a.m[k], static_cast<float>(k + 1));
  const Matrix4 id = Matrix4::identity();
  EXPECT_EQ(a.multiply(id), a);
  EXPECT_EQ(id.multiply(a), a);

  // P[i + 4j] = sum_k A[i + 4k] B[k + 4j]: element (row 0, column 0) of A x B
  // is A's first row times B's first column.
  const Matrix4 b = a.transpose();
  const Matrix4 p = a.multiply(b);
  EXPECT_EQ(p.m[0], 1 * 1 + 5 * 5 + 9 * 9 + 13 * 13);
  EXPECT_EQ(p.m[1], 1 * 2 + 5 * 6 + 9 * 10 + 13 * 14);
  EXPECT_EQ(p.m[4], 2 * 1 + 6 * 5 + 10 * 9 + 14 * 13);

  float raw[16];
  for (int k = 0; k < 16; ++k) raw[k] = static_cast<float>(k * k);
  Matrix4 c;
  c.fromArray(raw);
  EXPECT_EQ(c.m[15], 225.0f);
  Matrix4 self = c;
  Matrix4& alias = self;
  self = alias;
  EXPECT_EQ(self, c);
}

TEST(Matrix4Test, TransformTransposeScaleNegate) {
  Matrix4 t = Matrix4::identity();
  t.m[12] = 1;
  t.m[13] = 2;
  t.m[14] = 3;
  EXPECT_EQ(t.transformPoint(Vector3(0, 0, 0)), Vector3(1, 2, 3));
  // The fourth row takes no part.
  t.m[3] = 9;
  t.m[15] = 7;
  EXPECT_EQ(t.transformPoint(Vector3(1, 1, 1)), Vector3(2, 3, 4));

  const Matrix4 a = sample();
  const Matrix4 tr = a.transpose();
  EXPECT_EQ(tr.m[1], 5.0f);
  EXPECT_EQ(tr.m[4], 2.0f);
  EXPECT_EQ(tr.transpose(), a);
  EXPECT_EQ(a.scale(2).m[15], 32.0f);
  Matrix4 n = a;
  n.negate();
  EXPECT_EQ(n.m[3], -4.0f);
}

TEST(Matrix4Test, RigidInverseUndoesARotationAndTranslation) {
  Matrix4 m = Quaternion().fromEulerDegrees(30, 45, 60).toMatrix();
  m.m[12] = 4;
  m.m[13] = -2;
  m.m[14] = 7;
  m.m[3] = 5;  // stray fourth-row value is cleared in the inverse
  const Matrix4 inv = m.rigidInverse();
  EXPECT_EQ(inv.m[3], 0.0f);
  EXPECT_EQ(inv.m[15], 1.0f);
  m.m[3] = 0;
  expectNear(m.multiply(inv), Matrix4::identity(), 1e-5f);
  const Vector3 p(1, 2, 3);
  expectNear(inv.transformPoint(m.transformPoint(p)), p, 1e-5f);
}

TEST(Matrix4Test, DoublePrecisionTwin) {
  const Matrix4 a = sample();
  const Matrix4d wide(a);
  const Matrix4d viaFloat = a.multiply(wide);
  const Matrix4d viaDouble = wide.multiply(a);
  const Matrix4 f = a.multiply(a);
  for (int k = 0; k < 16; ++k) {
    EXPECT_EQ(viaFloat.m[k], static_cast<double>(f.m[k]));
    EXPECT_EQ(viaDouble.m[k], viaFloat.m[k]);
  }
  Matrix4d id;
  id.loadIdentity();
  id.m[12] = 1.5;
  EXPECT_EQ(id.transformPoint(Vector3(1, 0, 0)), Vector3(2.5f, 0, 0));
  EXPECT_EQ(wide.transpose().m[1], 5.0);
  EXPECT_EQ(wide.scale(0.5).m[1], 1.0);
  Matrix4d r = id.rigidInverse();
  EXPECT_EQ(r.m[12], -1.5);
  r.negate();
  EXPECT_EQ(r.m[0], -1.0);
}

TEST(QuaternionTest, EulerDegreesTable) {
  struct Case {
    float a, b, c;
    Quaternion expected;
  };
  const float h = 0.70710677f;
  const std::vector<Case> cases = {
      {0, 0, 0, Quaternion(0, 0, 0, 1)},
      {90, 0, 0, Quaternion(0, h, 0, h)},
      {0, 90, 0, Quaternion(0, 0, h, h)},
      {0, 0, 90, Quaternion(h, 0, 0, h)},
      {180, 0, 0, Quaternion(0, 1, 0, 0)},
  };
  for (const Case& c : cases) {
    Quaternion q(5, 5, 5, 5);
    Quaternion& ret = q.fromEulerDegrees(c.a, c.b, c.c);
    EXPECT_EQ(&ret, &q);
    EXPECT_FLOAT_EQ(q.x, c.expected.x);
    EXPECT_FLOAT_EQ(q.y, c.expected.y);
    EXPECT_FLOAT_EQ(q.z, c.expected.z);
    EXPECT_NEAR(q.w, c.expected.w, 1e-7f);
  }
  // The single-axis values are exact to the bit.
  const Quaternion y90 = Quaternion().fromEulerDegrees(90, 0, 0);
  EXPECT_EQ(y90, Quaternion(0, h, 0, h));

  // Mixed angles: Z(b) (x) Y(a) (x) X(c) in Hamilton terms.
  for (const auto& abc : std::vector<std::vector<float>>{{30, 45, 60}, {-20, 110, 5}, {170, -80, 33}}) {
    const Quaternion q = Quaternion().fromEulerDegrees(abc[0], abc[1], abc[2]);
    const Quaternion ref = hamilton(hamilton(aboutAxis(0, 0, 1, abc[1]), aboutAxis(0, 1, 0, abc[0])),
                                    aboutAxis(1, 0, 0, abc[2]));
    expectNear(q, ref, 1e-6f);
  }
}

TEST(QuaternionTest, ProductOrderAgreesWithMatrices) {
  const std::vector<Quaternion> qs = {
      Quaternion().fromEulerDegrees(30, 45, 60), Quaternion().fromEulerDegrees(-70, 10, 100),
      aboutAxis(0, 0, 1, 90), aboutAxis(1, 0, 0, 90), aboutAxis(1.0f / 3, 2.0f / 3, 2.0f / 3, 40)};
  for (const Quaternion& p : qs) {
    for (const Quaternion& q : qs) {
      const Quaternion r = p.multiply(q);
      // The argument stands on the left in Hamilton terms ...
      expectNear(r, hamilton(q, p));
      // ... and the matrix of the product is the product of the matrices.
      expectNear(r.toMatrix(), p.toMatrix().multiply(q.toMatrix()), 1e-5f);
    }
  }
  // The formula as written, on non-unit values.
  const Quaternion p(1, 2, 3, 4), q(5, 6, 7, 8);
  const Quaternion r = p.multiply(q);
  EXPECT_EQ(r, Quaternion(4 * 5 + 1 * 8 + 3 * 6 - 2 * 7, 4 * 6 + 2 * 8 + 1 * 7 - 3 * 5,
                          4 * 7 + 3 * 8 + 2 * 5 - 1 * 6, 4 * 8 - 1 * 5 - 2 * 6 - 3 * 7));
  EXPECT_EQ(p.add(q), Quaternion(6, 8, 10, 12));
  EXPECT_EQ(p.conjugate(), Quaternion(-1, -2, -3, 4));
  EXPECT_EQ(p.normSquared(), 30.0f);
}

TEST(QuaternionTest, RotationMatrixIsTheTransposedLayout) {
  // 90 degrees about z, in this engine's layout, takes x to -y.
  const Matrix4 m = aboutAxis(0, 0, 1, 90).toMatrix();
  expectNear(m.transformPoint(Vector3(1, 0, 0)), Vector3(0, -1, 0));
  expectNear(m.transformPoint(Vector3(0, 1, 0)), Vector3(1, 0, 0));
  // Unnormalised quaternions are used as stored.
  const Matrix4 s = Quaternion(0, 0, 0, 2).toMatrix();
  EXPECT_EQ(s, Matrix4::identity());
  const Matrix4 n = Quaternion(1, 2, 3, 4).toMatrix();
  EXPECT_EQ(n.m[0], 1 - (8 + 18));
  EXPECT_EQ(n.m[1], 2 * 1 * 2 - 2 * 4 * 3);
  EXPECT_EQ(n.m[2], 2 * 1 * 3 + 2 * 4 * 2);
  EXPECT_EQ(n.m[6], 2 * 2 * 3 - 2 * 4 * 1);
  EXPECT_EQ(n.m[15], 1.0f);
}

TEST(QuaternionTest, MatrixRoundTripsAndHalfTurnBranches) {
  for (const Quaternion& q :
       {Quaternion().fromEulerDegrees(30, 45, 60), Quaternion().fromEulerDegrees(-100, 20, 45),
        aboutAxis(0, 1, 0, 170), Quaternion(0, 0, 0, 1)}) {
    ASSERT_GT(q.w, 0);
    expectNear(Quaternion().fromMatrix(q.toMatrix()), q, 1e-5f);
  }

  struct Case {
    Matrix4 m;
    Quaternion expected;
  };
  const float h = 0.70710677f;
  const std::vector<Case> halfTurns = {
      // Largest diagonal element picks the branch.
      {Matrix4(1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1), Quaternion(1, 0, 0, 0)},
      {Matrix4(-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1), Quaternion(0, 1, 0, 0)},
      {Matrix4(-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1), Quaternion(0, 0, 1, 0)},
      // m[0] == m[5] > m[10]: the tie goes to the y branch (half turn about (1, 1, 0)).
      {Matrix4(0, 1, 0, 0, 1, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1), Quaternion(h, h, 0, 0)},
  };
  for (const Case& c : halfTurns) {
    const float t = c.m.m[0] + 1.0f + c.m.m[5] + c.m.m[10];
    ASSERT_LE(t, 1e-8f);
    expectNear(Quaternion().fromMatrix(c.m), c.expected, 1e-6f);
  }
  // The tie case really goes through the y branch: y is s / 4 exactly.
  const Matrix4 tie = halfTurns[3].m;
  ASSERT_EQ(tie.m[0], tie.m[5]);
  const float s = 2.0f * std::sqrt(tie.m[5] + 1.0f - tie.m[0] - tie.m[10]);
  EXPECT_EQ(Quaternion().fromMatrix(tie).y, s * 0.25f);
  // All three equal: the last branch.
  const Matrix4 flat(-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1);
  EXPECT_EQ(Quaternion().fromMatrix(flat).z, 2.0f * std::sqrt(1.0f + 1.0f + 1.0f - 1.0f) * 0.25f);
}

TEST(QuaternionTest, InverseAndAxisAngle) {
  EXPECT_EQ(Quaternion(0, 0, 0, 0).inverse(), Quaternion(0, 0, 0, 1));
  const Quaternion q(1, 2, 3, 4);
  expectNear(q.multiply(q.inverse()), Quaternion(0, 0, 0, 1));
  const float r = 1.0f / 30.0f;
  EXPECT_EQ(q.inverse(), Quaternion(-1 * r, -2 * r, -3 * r, 4 * r));

  const AxisAngle id = Quaternion(0, 0, 0, 1).toAxisAngle();
  EXPECT_EQ(id.getAxis(), Vector3(0, 0, 0));
  EXPECT_EQ(id.angle, 0.0f);

  const AxisAngle aa = Quaternion(AxisAngle(0, 0, 1, 1.25f)).toAxisAngle();
  expectNear(aa.getAxis(), Vector3(0, 0, 1));
  EXPECT_NEAR(aa.angle, 1.25f, 1e-6f);

  // Axis not normalised on the way in.
  const Quaternion fromLong(AxisAngle(0, 2, 0, 3.14159265f));
  expectNear(fromLong, Quaternion(0, 2, 0, 0));

  // w*w at or above 0.99999999: the axis comes back unscaled.
  const AxisAngle small = Quaternion(0.001f, 0.002f, 0, 1.0f).toAxisAngle();
  EXPECT_EQ(small.getAxis(), Vector3(0.001f, 0.002f, 0));
  EXPECT_EQ(small.angle, 0.0f);

  Quaternion q2(1, 2, 3, 4);
  q2.setIdentity();
  EXPECT_EQ(q2, Quaternion(0, 0, 0, 1));
  EXPECT_EQ(Quaternion(), Quaternion(0, 0, 0, 1));
}
