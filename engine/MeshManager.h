#pragma once
// The process-wide registry of meshes by name. The manager owns every mesh
// registered with it and hands out plain pointers, valid until that name is
// removed or registered again.

#include <map>
#include <string>

#include "engine/DeformableGeometry.h"

namespace Grael {

class MeshManager {
 public:
  // The single instance; the first call creates it and fills fapDirections.
  static MeshManager* getInstance();
  // Deletes every mesh and the instance; the next getInstance() starts anew.
  static void release();

  MeshManager(const MeshManager&) = delete;
  MeshManager& operator=(const MeshManager&) = delete;

  // The mesh registered under exactly that name (case-sensitive), or null.
  DeformableGeometry* getMesh(const std::string& name) const;
  // Takes ownership of the mesh under its name, deleting any other mesh of
  // that name first. Registering the mesh already held under its name, or
  // null, changes nothing.
  void registerMesh(DeformableGeometry* mesh);
  // Deletes the mesh of that name; false when there is none.
  bool removeMesh(const std::string& name);
  void removeAll();

  std::size_t getMeshCount() const { return meshes_.size(); }

  // Name prefix of the second-to-last mesh in name order: the part before its
  // first "." when that comes before any "_", else the part before its first
  // "_", else empty (empty too with fewer than two meshes). Writes
  // "prefix: <result>" to the error stream.
  std::string getPrefix() const;

 private:
  MeshManager() = default;
  ~MeshManager();

  std::map<std::string, DeformableGeometry*> meshes_;
};

}  // namespace Grael
