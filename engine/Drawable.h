#pragma once
// One drawn part of a model: the name of its mesh in the mesh manager, up to
// four texture names, a transform, and the face-definition item it is bound
// to ("None" when unbound). When the face plays a FAP stream it attaches the
// stream and marks the drawable dirty; the renderer then deforms the mesh
// from the stream's current frame just before drawing it.

#include "engine/Math.h"
#include "engine/Transform.h"
#include "face/FapStream.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Mirel {
class IFapStream;
}

namespace Grael {

// Number of texture layers a drawable names (only layer 0 is drawn).
constexpr std::size_t kTextureLayers = 4;

// Number of deep clones made so far in the process; a deep clone's mesh is
// named after its source's mesh + "clone" + this number.
extern int cloneCounter;

using Mirel::fapValueOrZero;

class Drawable {
 public:
  Drawable();
  Drawable(const Drawable& other);
  Drawable& operator=(const Drawable& other);
  ~Drawable();

  bool ownsMesh() const { return ownsMesh_; }
  bool isTextured() const { return textured_; }
  bool isDirty() const { return dirty_; }
  const std::string& getBinding() const { return binding_; }
  const std::string& getMeshName() const { return meshName_; }
  // Name of texture layer 0 to 3 (empty for any other layer).
  const std::string& getTexName(std::size_t layer = 0) const;
  Transform& getTransform() { return transform_; }
  const Transform& getTransform() const { return transform_; }
  const Vector3& getPivot() const { return pivot_; }
  const std::shared_ptr<Mirel::IFapStream>& getFapStream() const { return fapStream_; }

  void setMeshName(const std::string& name) { meshName_ = name; }
  void setBinding(const std::string& binding) { binding_ = binding; }
  // The negated centre of the eye rotations.
  void setPivot(const Vector3& pivot) { pivot_ = pivot; }
  void setFapStream(const std::shared_ptr<Mirel::IFapStream>& stream) { fapStream_ = stream; }
  void setDirty(bool dirty) { dirty_ = dirty; }
  // Names the texture of a layer (0 to 3) and makes the drawable textured;
  // other layers are ignored.
  void setTexName(const std::string& name, std::uint16_t layer);

  // Removes the mesh from the mesh manager if it is this drawable's own clone.
  void releaseMesh();
  // Puts the mesh back into its rest pose (nothing if it is not registered).
  void resetGeometry();
  // When dirty: deforms the mesh from the stream's current frame, clears the
  // flag and resets the transform, whose world matrix becomes the identity.
  void updateFromFaps();
  // A copy of this drawable. A deep clone gets its own copy of the mesh,
  // registered under a new name, and owns it; a drawable whose mesh is not
  // registered is copied without one, keeping its mesh name and owning nothing.
  std::unique_ptr<Drawable> clone(bool deep) const;

  // The current FAP values of the attached stream (FAP k + 1 at position k);
  // an empty list without a stream.
  const std::vector<float>& getFapValues() const;
  // Position k of getFapValues(), or 0 when there is no such value.
  float getFapValue(std::size_t k) const { return fapValueOrZero(getFapValues(), k); }

 private:
  bool ownsMesh_;
  bool textured_;
  bool dirty_;
  std::string binding_;
  std::string meshName_;
  std::array<std::string, kTextureLayers> texName_;
  Transform transform_;
  Vector3 pivot_;
  std::shared_ptr<Mirel::IFapStream> fapStream_;
};

using DrawablePtr = std::shared_ptr<Drawable>;
using DrawableList = std::vector<DrawablePtr>;

}  // namespace Grael
