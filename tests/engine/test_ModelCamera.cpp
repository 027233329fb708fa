/*
 * Checks ModelCamera against the OpenGL modelview matrix, read back with glGetFloatv inside the GL
 * context the GLTest fixture sets up. Each expected matrix is built as a translation by pan and
 * zoom, times the pending drag rotation, times the accumulated rotation, and is compared element
 * by element within 1e-5. The mouse tests set a size and a mode, call startDrag and then feed
 * onMouseMove, whose effect depends on the mode set before it.
 */
#include "MathExpect.h"
#include "engine/ModelCamera.h"

#include "support/GLTestContext.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>

using Grael::AxisAngle;
using Grael::Matrix4;
using Grael::Quaternion;
using Grael::Vector3;

namespace {

class ModelCameraTest : public testsupport::GLTest {
 protected:
  static Matrix4 modelView() {
    Matrix4 m;
    glGetFloatv(GL_MODELVIEW_MATRIX, m.data());
    return m;
  }
  static void expectNear(const Matrix4& a, const Matrix4& b) { mathtest::expectNear(a, b, 1e-5f); }
  static Matrix4 translation(float x, float y, float z) {
    Matrix4 m = Matrix4::identity();
    // Fills the last column in OpenGL's column-major layout, where elements 12, 13 and 14 hold the
    // translation.
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
  }
  // The matrix glRotatef(angle, axis) multiplies by.
  static Matrix4 glRotation(float angle, const Vector3& axis) {
    // Push and pop leave the caller's modelview as it was, so only the rotation itself is read
    // back.
    glPushMatrix();
    glLoadIdentity();
    glRotatef(angle, axis.x, axis.y, axis.z);
    Matrix4 m = modelView();
    glPopMatrix();
    return m;
  }
};

}  // namespace

TEST_F(ModelCameraTest, NewCameraLooksFromTenUnitsBack) {
  ModelCamera camera;
  EXPECT_EQ(camera.getZoom(), -10.0f);
  EXPECT_EQ(camera.getMode(), 0);
  EXPECT_EQ(camera.getAxis(), Vector3(0, 1, 0));
  EXPECT_EQ(camera.getAngle(), 0.0f);
  camera.apply();
  // With no pan and no rotation, apply gives only the translation by the zoom along z.
  expectNear(modelView(), translation(0, 0, -10));
}

TEST_F(ModelCameraTest, SetRotationSetsAndAppliesTheQuaternionMatrix) {
  ModelCamera camera;
  camera.setZoom(-700);
  camera.setPan(3, -4);
  camera.setRotation(AxisAngle(0, 1, 0, 0));
  expectNear(camera.getRotationMatrix(), Matrix4::identity());
  // setRotation loads the view itself, since no apply call comes before this check.
  expectNear(modelView(), translation(3, -4, -700));

  const AxisAngle quarter(0, 1, 0, static_cast<float>(M_PI / 2));
  // Resetting first makes the comparison start from a known modelview.
  glLoadIdentity();
  camera.setRotation(quarter);
  const Matrix4 expected = Quaternion(quarter).toMatrix();
  expectNear(camera.getRotationMatrix(), expected);
  expectNear(modelView(), translation(3, -4, -700).multiply(expected));

  // The view rotation reads back as the rotation that was set.
  const AxisAngle back = ModelCamera::getRotation();
  EXPECT_NEAR(back.x, 0, 1e-5);
  EXPECT_NEAR(back.y, 1, 1e-5);
  EXPECT_NEAR(back.z, 0, 1e-5);
  EXPECT_NEAR(back.angle, M_PI / 2, 1e-5);
}

TEST_F(ModelCameraTest, RotateDragIsMeasuredFromTheDragStart) {
  ModelCamera camera;
  camera.setSize(200, 200);
  camera.setMode(ModelCamera::kRotate);
  camera.startDrag(100, 100);
  // A 30-pixel move to the right of the centre gives 30 degrees about y.
  camera.onMouseMove(130, 100);
  EXPECT_NEAR(camera.getAxis().x, 0, 1e-6);
  EXPECT_NEAR(camera.getAxis().y, 1, 1e-6);
  EXPECT_NEAR(camera.getAxis().z, 0, 1e-6);
  EXPECT_FLOAT_EQ(camera.getAngle(), 30);
  // The move is measured from the drag start (100,100), not from the last move: 40 pixels down
  // gives 40 degrees about x, replacing the earlier 30.
  camera.onMouseMove(100, 140);
  EXPECT_NEAR(camera.getAxis().x, 1, 1e-6);
  EXPECT_NEAR(camera.getAxis().y, 0, 1e-6);
  EXPECT_NEAR(camera.getAxis().z, 0, 1e-6);
  EXPECT_FLOAT_EQ(camera.getAngle(), 40);

  // Near the edge a horizontal drag turns partly about z.
  camera.startDrag(190, 20);
  camera.rotate(195, 20);
  EXPECT_GT(std::fabs(camera.getAxis().z), 0.5f);

  // A view without a centre leaves the pending rotation alone.
  ModelCamera tiny;
  tiny.setSize(1, 1);
  tiny.startDrag(0, 0);
  tiny.rotate(5, 5);
  EXPECT_EQ(tiny.getAngle(), 0.0f);
}

TEST_F(ModelCameraTest, ZoomAndPanAreIncremental) {
  ModelCamera camera;
  camera.setSize(200, 200);
  camera.setZoom(-700);
  camera.setMode(ModelCamera::kZoom);
  camera.startDrag(0, 100);
  camera.onMouseMove(50, 90);
  // Only y counts: moving up 10 from y 100 raises the zoom from -700 to -690, and the 50-pixel x
  // move is ignored.
  EXPECT_FLOAT_EQ(camera.getZoom(), -690);
  camera.onMouseMove(0, 95);
  // Zoom is incremental: going from the last y of 90 down to 95 lowers the zoom by 5.
  EXPECT_FLOAT_EQ(camera.getZoom(), -695);

  camera.setMode(ModelCamera::kPan);
  camera.startDrag(10, 10);
  camera.onMouseMove(15, 4);
  // From (10,10) to (15,4), x adds 5 and the 6-pixel move up adds 6 to panY.
  EXPECT_EQ(camera.getPanX(), 5);
  EXPECT_EQ(camera.getPanY(), 6);
  EXPECT_EQ(camera.pan(15, 6), -2);  // y grows downwards, the pan upwards
  EXPECT_EQ(camera.getPanY(), 4);
  camera.apply();
  expectNear(modelView(), translation(5, 4, -695));

  // Modes other than rotate, zoom and pan leave every value unchanged.
  for (int mode : {0, 4, 17}) {
    SCOPED_TRACE(mode);
    camera.setMode(mode);
    camera.onMouseMove(80, 80);
    EXPECT_EQ(camera.getPanX(), 5);
    EXPECT_EQ(camera.getPanY(), 4);
    EXPECT_FLOAT_EQ(camera.getZoom(), -695);
    EXPECT_EQ(camera.getAngle(), 0.0f);
  }
}

TEST_F(ModelCameraTest, ApplyAfterSetRotationAndAccumulation) {
  ModelCamera camera;
  camera.setSize(200, 200);
  camera.setZoom(-50);
  const AxisAngle tilt(1, 0, 0, 0.3f);
  camera.setRotation(tilt);
  const Matrix4 base = Quaternion(tilt).toMatrix();

  camera.setMode(ModelCamera::kRotate);
  camera.startDrag(100, 100);
  camera.onMouseMove(130, 100);  // pending: 30 degrees about y
  camera.apply();
  const Matrix4 pending = glRotation(30, Vector3(0, 1, 0));
  // The expected view is the translation by the zoom, then the pending turn, then the rotation
  // that was set.
  expectNear(modelView(), translation(0, 0, -50).multiply(pending).multiply(base));

  // Folding the pending turn in changes nothing that is drawn, keeps the
  // matrix stack as it was and leaves no pending turn.
  GLint depth = 0, depthAfter = 0;
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
  const Matrix4 before = modelView();
  camera.accumulateRotation();
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depthAfter);
  EXPECT_EQ(depthAfter, depth);
  expectNear(modelView(), before);
  EXPECT_EQ(camera.getAngle(), 0.0f);
  // The pending turn is multiplied in ahead of the earlier rotation.
  expectNear(camera.getRotationMatrix(), pending.multiply(base));
  camera.apply();
  expectNear(modelView(), before);
}
