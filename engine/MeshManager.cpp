/*
 * Keeps one lazily created registry that owns meshes by name. Registering a mesh deletes any other
 * mesh under the same name, removing a mesh deletes it, and release or destruction deletes them
 * all. Any pointer a caller holds dangles once its name is removed or replaced.
 */
#include "engine/MeshManager.h"

#include <iostream>
#include <iterator>

namespace Grael {

namespace {
MeshManager* instance = nullptr;
}

MeshManager* MeshManager::getInstance() {
  if (!instance) {
    instance = new MeshManager();
    // Runs once for each created instance, so it runs again after release.
    initFapDirections();
  }
  return instance;
}

void MeshManager::release() {
  if (!instance) return;
  instance->removeAll();
  delete instance;
  instance = nullptr;
}

MeshManager::~MeshManager() { removeAll(); }

DeformableGeometry* MeshManager::getMesh(const std::string& name) const {
  const auto it = meshes_.find(name);
  return it == meshes_.end() ? nullptr : it->second;
}

void MeshManager::registerMesh(DeformableGeometry* mesh) {
  if (!mesh) return;
  const std::string name = mesh->getName();
  // Without this check, registering the mesh already held would make removeMesh delete it, and the
  // freed pointer would then be stored.
  if (getMesh(name) == mesh) return;
  removeMesh(name);
  meshes_[name] = mesh;
}

bool MeshManager::removeMesh(const std::string& name) {
  const auto it = meshes_.find(name);
  if (it == meshes_.end()) return false;
  DeformableGeometry* mesh = it->second;
  meshes_.erase(it);
  delete mesh;
  return true;
}

void MeshManager::removeAll() {
  for (auto& entry : meshes_) delete entry.second;
  meshes_.clear();
}

std::string MeshManager::getPrefix() const {
  std::string result;
  if (meshes_.size() >= 2) {
    // The second-to-last key in sorted order. Example: with keys "a.wrl", "b_x.obj" and "c", the
    // name is "b_x.obj"; its "_" comes before its ".", so the result is "b".
    const std::string& name = std::prev(meshes_.end(), 2)->first;
    const std::size_t dot = name.find('.');
    const std::size_t underscore = name.find('_');
    if (dot != std::string::npos && (underscore == std::string::npos || dot < underscore)) {
      result = name.substr(0, dot);
    } else if (underscore != std::string::npos) {
      result = name.substr(0, underscore);
    }
  }
  std::cerr << "prefix: " << result << std::endl;
  return result;
}

}  // namespace Grael
