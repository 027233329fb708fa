/*
 * Implements the drawable's mesh handling through the mesh manager singleton: deforming and
 * resetting its mesh by name, releasing a mesh it cloned, and deep cloning, which registers a
 * renamed copy of the mesh.
 */
#include "engine/Drawable.h"

#include "engine/MeshManager.h"
#include "face/FapStream.h"

namespace Grael {

int cloneCounter = 0;

Drawable::Drawable() : ownsMesh_(false), textured_(false), dirty_(false), binding_("None") {}

Drawable::Drawable(const Drawable& other) = default;
Drawable& Drawable::operator=(const Drawable& other) = default;
Drawable::~Drawable() = default;

const std::string& Drawable::getTexName(std::size_t layer) const {
  // A static empty string lets an out-of-range layer still return a reference.
  static const std::string none;
  return layer < kTextureLayers ? texName_[layer] : none;
}

void Drawable::setTexName(const std::string& name, std::uint16_t layer) {
  if (layer >= kTextureLayers) return;
  texName_[layer] = name;
  textured_ = true;
}

void Drawable::releaseMesh() {
  if (ownsMesh_) MeshManager::getInstance()->removeMesh(meshName_);
}

void Drawable::resetGeometry() {
  if (DeformableGeometry* mesh = MeshManager::getInstance()->getMesh(meshName_)) mesh->restoreRestPose();
}

void Drawable::updateFromFaps() {
  // Clearing first means each dirty mark deforms at most once, even when the mesh is not
  // registered.
  if (!dirty_) return;
  dirty_ = false;
  if (DeformableGeometry* mesh = MeshManager::getInstance()->getMesh(meshName_)) mesh->deform(fapStream_);
  transform_.reset();
  transform_.updateWorld(Matrix4::identity());
}

std::unique_ptr<Drawable> Drawable::clone(bool deep) const {
  auto copy = std::make_unique<Drawable>(*this);
  if (!deep) return copy;
  MeshManager* meshes = MeshManager::getInstance();
  const DeformableGeometry* source = meshes->getMesh(meshName_);
  if (!source) {
    // Nothing was cloned, so the copy owns no mesh: releasing it must not
    // remove whatever is registered under that name later.
    copy->ownsMesh_ = false;
    return copy;
  }
  const int n = cloneCounter++;
  // Example: mesh "head" with the counter at 3 gives "headclone3"; the counter only grows here.
  copy->meshName_ = meshName_ + "clone" + std::to_string(n);
  auto mesh = std::make_unique<DeformableGeometry>(copy->meshName_);
  *mesh = *source;
  copy->ownsMesh_ = true;
  // The manager receives the raw pointer; the unique_ptr only guards the mesh until registration.
  meshes->registerMesh(mesh.release());
  return copy;
}

const std::vector<float>& Drawable::getFapValues() const {
  static const std::vector<float> empty;
  return fapStream_ ? fapStream_->current : empty;
}

}  // namespace Grael
