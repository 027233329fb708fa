#pragma once
// A mesh of given points registered with the mesh manager, for the face tests.

#include <string>
#include <vector>

#include "engine/DeformableGeometry.h"
#include "engine/MeshManager.h"

namespace facetest {

inline Grael::DeformableGeometry* registerPoints(const std::string& name,
                                                 const std::vector<Grael::Vector3>& points) {
  auto* mesh = new Grael::DeformableGeometry(name);
  mesh->setVertices(points);
  Grael::MeshManager::getInstance()->registerMesh(mesh);
  return mesh;
}

}  // namespace facetest
