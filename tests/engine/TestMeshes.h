#pragma once
// Small meshes and a FAP stream whose current frame the test sets directly.

#include "engine/DeformableGeometry.h"
#include "engine/MeshManager.h"
#include "face/FapStream.h"

#include <memory>
#include <string>
#include <vector>

namespace enginetest {

class FakeFapStream : public Mirel::IFapStream {
 public:
  // A frame of `values` zeros is current (none: no current frame).
  explicit FakeFapStream(std::size_t values = Mirel::kFapCount) { current.assign(values, 0.0f); }
  bool isEnd() const override { return true; }
  bool isLoaded() const override { return true; }
  bool open(std::istream&, const Mirel::FAPU&) override { return true; }
  void next() override { current.clear(); }
  void rewind() override {}
  std::uint32_t getFrameCount() const override { return 1; }
  std::uint32_t getCurrentFrameIndex() const override { return 0; }
};

// A square of two triangles from (-s, -s) to (s, s) at depth z, with texture
// coordinates 0..1, registered under `name`.
inline Grael::DeformableGeometry* registerSquare(const std::string& name, float s = 1.0f,
                                                 float z = 0.0f) {
  auto* mesh = new Grael::DeformableGeometry(name);
  mesh->setVertices(std::vector<Grael::Vector3>{{-s, -s, z}, {s, -s, z}, {s, s, z}, {-s, s, z}});
  mesh->setTexCoords(std::vector<Grael::Vector2>{{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  mesh->setFaces({{0, 1, 2, 3}});
  mesh->computeNormals();
  Grael::MeshManager::getInstance()->registerMesh(mesh);
  return mesh;
}

}  // namespace enginetest
