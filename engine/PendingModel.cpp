/*
 * Collects a model file's meshes and texture requests and counts them against kMaxModelMeshes,
 * kMaxModelPoints and kMaxModelTextures. It hands them to MeshManager and TextureManager only in
 * commit(). The first bound that is passed sets reason_, and refused() tests exactly that; from
 * then on every count fails, held meshes and textures are dropped, and later additions are
 * ignored.
 */
#include "engine/PendingModel.h"

#include "engine/DeformableGeometry.h"
#include "engine/IModelLoader.h"
#include "engine/MeshManager.h"
#include "engine/TextureManager.h"

namespace Grael {

PendingModel::PendingModel(std::string path) : path_(std::move(path)) {}

PendingModel::~PendingModel() = default;

bool PendingModel::refuse(const std::string& why) {
  // Only the first reason is kept; setting it is what makes every later count, add and commit a
  // no-op.
  if (!refused()) reason_ = "cannot read " + path_ + ": " + why;
  held_.clear();
  textures_.clear();
  return false;
}

bool PendingModel::countPart(std::size_t& made, const char* what) {
  if (refused()) return false;
  // Checked before the increment: if the bound were 4, four calls would succeed and the fifth
  // would be refused.
  if (made == kMaxModelMeshes)
    return refuse("it would make more than the " + std::to_string(kMaxModelMeshes) + " " + what +
                  " a model file may make");
  ++made;
  return true;
}

bool PendingModel::countMesh() { return countPart(meshes_, "meshes"); }

bool PendingModel::countDrawable() { return countPart(drawables_, "drawables"); }

bool PendingModel::countPoints(std::uint64_t count) {
  if (refused()) return false;
  // Written as a subtraction so a huge count cannot overflow points_ + count; points_ only grows
  // while it stays at or below kMaxModelPoints, so the subtraction never wraps.
  if (count > kMaxModelPoints - points_)
    return refuse("its meshes would hold more than the " + std::to_string(kMaxModelPoints) +
                  " vertices, texture points and normals a model file may make");
  points_ += count;
  return true;
}

void PendingModel::addMesh(std::unique_ptr<DeformableGeometry> mesh) {
  if (!refused() && mesh) held_.push_back(std::move(mesh));
}

bool PendingModel::addTexture(const std::string& file, const std::string& name) {
  if (refused()) return false;
  // A name counts toward the bound once, whatever file it is asked with.
  if (textureNames_.count(name) == 0) {
    if (textureNames_.size() == kMaxModelTextures)
      return refuse("it would load more than the " + std::to_string(kMaxModelTextures) +
                    " textures a model file may load");
    textureNames_.insert(name);
  }
  // The same load again would find the texture held, or fail again.
  if (asked_.insert({file, name}).second) textures_.emplace_back(file, name);
  return true;
}

void PendingModel::commit() {
  if (refused()) return;
  MeshManager* meshes = MeshManager::getInstance();
  // release() gives up this object's ownership so the mesh is not deleted along with held_.
  for (std::unique_ptr<DeformableGeometry>& mesh : held_) meshes->registerMesh(mesh.release());
  held_.clear();
  TextureManager* textures = TextureManager::getInstance();
  for (const auto& texture : textures_) textures->load(texture.first, texture.second);
  textures_.clear();
}

}  // namespace Grael
