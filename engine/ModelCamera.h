#pragma once
// Trackball camera for one model: an accumulated rotation, a pending rotation
// (axis and angle in degrees) from the current drag, an integer pan and a zoom
// distance along z, loaded into the current OpenGL matrix by apply().
//
// Mouse protocol for a view: on a button press setMode() and startDrag(); on
// each move onMouseMove(), apply() and a redraw; on release
// accumulateRotation(). Mouse coordinates are window pixels, y downwards.

#include "engine/Math.h"

class ModelCamera {
 public:
  enum Mode { kNone = 0, kZoom = 1, kRotate = 2, kPan = 3 };

  ModelCamera() = default;

  void setSize(int w, int h) {
    width_ = w;
    height_ = h;
  }
  void setZoom(float z) { zoomDistance_ = z; }
  void setPan(int x, int y) {
    panX_ = x;
    panY_ = y;
  }
  void setMode(int m) { mode_ = m; }

  // Identity, then the pan and zoom translation, the pending rotation and the
  // accumulated rotation.
  void apply() const;
  // Accumulated rotation := the rotation r (angle in radians); then apply().
  void setRotation(const Grael::AxisAngle& r);

  void startDrag(int x, int y);
  void onMouseMove(int x, int y);
  void zoom(int y);
  // Returns the change of panY.
  int pan(int x, int y);
  // Pending rotation from the drag start to (x, y).
  void rotate(int x, int y);
  // Folds the pending rotation into the accumulated one (with the model-view
  // matrix as the current matrix mode).
  void accumulateRotation();

  // The rotation of the current model-view matrix (angle in radians).
  static Grael::AxisAngle getRotation();

  int getWidth() const { return width_; }
  int getHeight() const { return height_; }
  int getPanX() const { return panX_; }
  int getPanY() const { return panY_; }
  float getAngle() const { return angle_; }
  const Grael::Vector3& getAxis() const { return axis_; }
  float getZoom() const { return zoomDistance_; }
  const Grael::Matrix4& getRotationMatrix() const { return rotation_; }
  int getMode() const { return mode_; }

 private:
  int width_ = 0;
  int height_ = 0;
  float lastX_ = 0.0f;
  float lastY_ = 0.0f;
  float lastZoomY_ = 0.0f;
  int panX_ = 0;
  int panY_ = 0;
  float angle_ = 0.0f;
  Grael::Vector3 axis_{0.0f, 1.0f, 0.0f};
  float zoomDistance_ = -10.0f;
  Grael::Matrix4 rotation_ = Grael::Matrix4::identity();
  int mode_ = kNone;
};

namespace Grael {
using ::ModelCamera;
}
