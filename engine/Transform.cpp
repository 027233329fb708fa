/*
 * Keeps a rotation, translation and scale, marks them changed in each setter, and rebuilds the
 * local matrix from them only after a change; the world matrix is rebuilt on every updateWorld
 * from the local one and the parent's.
 */
#include "engine/Transform.h"

namespace Grael {

// Not dirty at start because the identity matrices already agree with unit scale, no translation
// and identity rotation.
Transform::Transform()
    : dirty_(false),
      rotation_(0.0f, 0.0f, 0.0f, 1.0f),
      translation_(0.0f, 0.0f, 0.0f),
      scale_(1.0f, 1.0f, 1.0f),
      local_(Matrix4::identity()),
      world_(Matrix4::identity()) {}

void Transform::reset() {
  scale_ = Vector3(1.0f, 1.0f, 1.0f);
  translation_ = Vector3(0.0f, 0.0f, 0.0f);
  rotation_ = Quaternion(0.0f, 0.0f, 0.0f, 1.0f);
  dirty_ = true;
}

void Transform::rotate(const Quaternion& q) {
  rotation_ = rotation_.multiply(q);
  dirty_ = true;
}

void Transform::translate(const Vector3& v) {
  translation_ = translation_ + v;
  dirty_ = true;
}

void Transform::setRotation(const Quaternion& q) {
  rotation_ = q;
  dirty_ = true;
}

void Transform::setTranslation(const Vector3& v) {
  translation_ = v;
  dirty_ = true;
}

void Transform::setScale(const Vector3& v) {
  scale_ = v;
  dirty_ = true;
}

void Transform::updateLocal() {
  if (!dirty_) return;
  Matrix4 s = Matrix4::identity();
  s.m[0] = scale_.x;
  s.m[5] = scale_.y;
  s.m[10] = scale_.z;
  local_ = rotation_.toMatrix().multiply(s);
  local_.m[12] = translation_.x;
  local_.m[13] = translation_.y;
  local_.m[14] = translation_.z;
  dirty_ = false;
}

void Transform::updateWorld(const Matrix4& parent) {
  updateLocal();
  // Recomputed on every call, dirty or not, because the parent matrix may differ from the last
  // call.
  world_ = local_.multiply(parent);
}

}  // namespace Grael
