/*
 * Drives an OpenGL model view from mouse drags. startDrag records the press, onMouseMove zooms,
 * pans or sets a pending rotation according to mode_, and accumulateRotation folds the pending
 * rotation into rotation_. apply rebuilds the current matrix from the pan, the zoom, the pending
 * rotation and the accumulated rotation, so the modelview must be the current GL matrix.
 */
#include "engine/ModelCamera.h"

#include <GL/gl.h>

#include <cmath>

void ModelCamera::apply() const {
  glLoadIdentity();
  glTranslatef(static_cast<float>(panX_), static_cast<float>(panY_), zoomDistance_);
  // The pending rotation is applied outside the accumulated one, so it turns the model about the
  // view's axes.
  if (angle_ != 0.0f) glRotatef(angle_, axis_.x, axis_.y, axis_.z);
  glMultMatrixf(rotation_.data());
}

void ModelCamera::setRotation(const Grael::AxisAngle& r) {
  rotation_ = Grael::Quaternion(r).toMatrix();
  apply();
}

void ModelCamera::startDrag(int x, int y) {
  lastX_ = static_cast<float>(x);
  lastY_ = static_cast<float>(y);
  lastZoomY_ = static_cast<float>(y);
}

void ModelCamera::onMouseMove(int x, int y) {
  switch (mode_) {
    case kZoom:
      zoom(y);
      break;
    case kRotate:
      rotate(x, y);
      break;
    case kPan:
      pan(x, y);
      break;
    default:
      break;
  }
}

void ModelCamera::zoom(int y) {
  // Example: lastZoomY_ = 200 and y = 180 add 20, so moving the mouse up moves the model 20 units
  // along z.
  zoomDistance_ += lastZoomY_ - static_cast<float>(y);
  lastZoomY_ = static_cast<float>(y);
}

int ModelCamera::pan(int x, int y) {
  panX_ += x - static_cast<int>(lastX_);
  const int d = static_cast<int>(lastY_) - y;
  panY_ += d;
  lastX_ = static_cast<float>(x);
  lastY_ = static_cast<float>(y);
  return d;
}

void ModelCamera::rotate(int x, int y) {
  const int hw = width_ / 2;
  const int hh = height_ / 2;
  // A view smaller than 2 pixels has no centre to measure from.
  if (hw == 0 || hh == 0) return;
  const float nx = static_cast<float>(x - hw) / static_cast<float>(hw);
  const float ny = static_cast<float>(y - hh) / static_cast<float>(hh);
  // lastX_ and lastY_ are not updated here, so dx, dy and the angle are all measured from the drag
  // start. Example: dx = 3 and dy = 4 give an angle of 5, taken as degrees by glRotatef.
  const float dx = static_cast<float>(x) - lastX_;
  const float dy = static_cast<float>(y) - lastY_;
  // At the view centre, a horizontal drag (dy = 0) gives the axis (0, dx, 0), a turn about y.
  // Toward the edges the in-plane parts fade, and the z part adds a roll.
  axis_ = Grael::Vector3((1.0f - std::fabs(nx)) * dy, (1.0f - std::fabs(ny)) * dx,
                         dy * (nx * 0.5f) - dx * (ny * 0.5f));
  axis_.normalize(Grael::kNormalizeEpsilon);
  angle_ = std::sqrt(dx * dx + dy * dy);
}

void ModelCamera::accumulateRotation() {
  glPushMatrix();
  glLoadIdentity();
  if (angle_ != 0.0f) glRotatef(angle_, axis_.x, axis_.y, axis_.z);
  glMultMatrixf(rotation_.data());
  // Reads the product back through the GL matrix stack, then clears the pending angle so it is not
  // applied twice.
  glGetFloatv(GL_MODELVIEW_MATRIX, rotation_.data());
  glPopMatrix();
  angle_ = 0.0f;
}

Grael::AxisAngle ModelCamera::getRotation() {
  Grael::Matrix4 view;
  glGetFloatv(GL_MODELVIEW_MATRIX, view.data());
  Grael::Quaternion q;
  q.fromMatrix(view);
  return q.toAxisAngle();
}
