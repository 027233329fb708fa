#pragma once
// Rotation, translation and scale of one placed thing, with the local matrix
// derived from them on demand and a world matrix from the local one and a parent.

#include "engine/Math.h"

namespace Grael {

class Transform {
 public:
  Transform();
  Transform(const Transform&) = default;
  Transform& operator=(const Transform&) = default;
  virtual ~Transform() = default;

  // Back to unit scale, no translation, identity rotation; the matrices keep
  // their values until the next update.
  void reset();
  // rotation := rotation.multiply(q), that is q (x) rotation in Hamilton terms.
  void rotate(const Quaternion& q);
  void translate(const Vector3& v);

  void setRotation(const Quaternion& q);
  void setTranslation(const Vector3& v);
  void setScale(const Vector3& v);

  Quaternion getRotation() const { return rotation_; }
  Vector3 getTranslation() const { return translation_; }
  Vector3 getScale() const { return scale_; }
  bool isDirty() const { return dirty_; }

  // The matrices as stored, without bringing them up to date.
  const Matrix4& getLocalMatrix() const { return local_; }
  const Matrix4& getWorldMatrix() const { return world_; }

  // When dirty: local := rotation matrix x scale matrix, translation in m[12..14].
  void updateLocal();
  // updateLocal(), then world := local x parent.
  void updateWorld(const Matrix4& parent);

 private:
  bool dirty_;
  Quaternion rotation_;
  Vector3 translation_;
  Vector3 scale_;
  Matrix4 local_;
  Matrix4 world_;
};

}  // namespace Grael
