/*
 * Checks how Transform caches its matrices and in what order it combines them. Setters and reset
 * only change the stored translation, rotation and scale and raise the dirty flag. getLocalMatrix
 * and getWorldMatrix keep returning the last built matrices until updateLocal or updateWorld
 * rebuilds them. The local matrix is the rotation matrix times a scale matrix, with the
 * translation in elements 12 to 14. The world matrix is the local one multiplied by the parent on
 * the right.
 */
#include "MathExpect.h"
#include "engine/Transform.h"

#include <gtest/gtest.h>

using namespace Grael;

namespace {

// Transforms chain several products: compared at 1e-5.
void expectNear(const Matrix4& a, const Matrix4& b) { mathtest::expectNear(a, b, 1e-5f); }
void expectNear(const Vector3& a, const Vector3& b) { mathtest::expectNear(a, b, 1e-5f); }

}  // namespace

TEST(TransformTest, NewTransformIsCleanIdentity) {
  Transform t;
  EXPECT_FALSE(t.isDirty());
  EXPECT_EQ(t.getLocalMatrix(), Matrix4::identity());
  EXPECT_EQ(t.getWorldMatrix(), Matrix4::identity());
  EXPECT_EQ(t.getRotation(), Quaternion(0, 0, 0, 1));
  EXPECT_EQ(t.getTranslation(), Vector3(0, 0, 0));
  EXPECT_EQ(t.getScale(), Vector3(1, 1, 1));
  // Updating a clean identity transform rebuilds the same identity matrix.
  t.updateLocal();
  EXPECT_EQ(t.getLocalMatrix(), Matrix4::identity());
}

TEST(TransformTest, ScaleRotationTranslationAppliedToPoints) {
  Transform t;
  t.setScale(Vector3(2, 1, 1));
  t.setRotation(Quaternion().fromEulerDegrees(0, 90, 0));
  t.setTranslation(Vector3(5, 0, 0));
  EXPECT_TRUE(t.isDirty());
  EXPECT_EQ(t.getLocalMatrix(), Matrix4::identity());  // stale until updated
  // updateWorld also rebuilds the local matrix and clears the dirty flag, so no updateLocal call
  // is needed first.
  t.updateWorld(Matrix4::identity());
  EXPECT_FALSE(t.isDirty());

  Matrix4 s = Matrix4::identity();
  s.m[0] = 2;
  Matrix4 expected = Quaternion().fromEulerDegrees(0, 90, 0).toMatrix().multiply(s);
  expected.m[12] = 5;
  EXPECT_EQ(t.getLocalMatrix(), expected);
  EXPECT_EQ(t.getWorldMatrix(), t.getLocalMatrix());

  // Scale along the object's own x, then the turn (x to -y), then the move.
  struct Case {
    Vector3 in, out;
  };
  // For example (1, 0, 0) scales to (2, 0, 0), turns to (0, -2, 0) and moves to (5, -2, 0).
  for (const Case& c : {Case{Vector3(0, 0, 0), Vector3(5, 0, 0)}, Case{Vector3(1, 0, 0), Vector3(5, -2, 0)},
                        Case{Vector3(0, 1, 0), Vector3(6, 0, 0)}, Case{Vector3(0, 0, 1), Vector3(5, 0, 1)}}) {
    expectNear(t.getLocalMatrix().transformPoint(c.in), c.out);
  }
}

TEST(TransformTest, RotateComposesWithTheArgumentOnTheLeft) {
  const Quaternion r0 = Quaternion().fromEulerDegrees(10, 20, 30);
  const Quaternion q1 = Quaternion().fromEulerDegrees(45, 0, 0);
  const Quaternion q2 = Quaternion().fromEulerDegrees(0, 0, 60);
  Transform t;
  t.setRotation(r0);
  t.rotate(q1);
  t.rotate(q2);
  // Each rotate call multiplies the current rotation by its argument, so the result is
  // r0.multiply(q1).multiply(q2).
  EXPECT_EQ(t.getRotation(), r0.multiply(q1).multiply(q2));
  t.updateLocal();
  expectNear(t.getLocalMatrix(), r0.toMatrix().multiply(q1.toMatrix()).multiply(q2.toMatrix()));
}

TEST(TransformTest, ResetKeepsStaleMatricesUntilUpdate) {
  Transform t;
  t.setTranslation(Vector3(1, 2, 3));
  t.translate(Vector3(1, 1, 1));
  t.updateLocal();
  const Matrix4 moved = t.getLocalMatrix();
  // translate adds to the current translation: x is 1 + 1 and z is 3 + 1.
  EXPECT_EQ(moved.m[12], 2.0f);
  EXPECT_EQ(moved.m[14], 4.0f);

  t.reset();
  EXPECT_TRUE(t.isDirty());
  // reset only restores the fields; the matrix still holds the moved translation.
  EXPECT_EQ(t.getLocalMatrix(), moved);
  EXPECT_EQ(t.getTranslation(), Vector3(0, 0, 0));

  // A copy of a dirty transform is dirty and keeps the stale matrices.
  Transform copy(t);
  EXPECT_TRUE(copy.isDirty());
  EXPECT_EQ(copy.getLocalMatrix(), moved);
  Transform assigned;
  assigned = t;
  EXPECT_TRUE(assigned.isDirty());
  EXPECT_EQ(assigned.getLocalMatrix(), moved);

  t.updateLocal();
  EXPECT_EQ(t.getLocalMatrix(), Matrix4::identity());
}

TEST(TransformTest, WorldHasTheParentOnTheRight) {
  Transform t;
  t.setTranslation(Vector3(1, 0, 0));
  Matrix4 parent = Quaternion().fromEulerDegrees(0, 90, 0).toMatrix();
  parent.m[13] = 3;
  t.updateWorld(parent);
  // The parent turns a quarter about y and lifts by 3 in y, and the child's own translation is
  // applied before it.
  EXPECT_EQ(t.getWorldMatrix(), t.getLocalMatrix().multiply(parent));
}
