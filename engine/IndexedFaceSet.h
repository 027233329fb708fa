#pragma once
// A mesh with a triangle list: polygon faces are fan-triangulated, vertex
// normals are computed from the triangles.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/Geometry.h"

namespace Grael {

class IndexedFaceSet : public Geometry {
 public:
  explicit IndexedFaceSet(const std::string& name);
  IndexedFaceSet(const IndexedFaceSet&) = default;
  // copyFrom, then the indices; the name stays.
  IndexedFaceSet& operator=(const IndexedFaceSet& other);
  ~IndexedFaceSet() override;

  // Also reads the index section; a block whose indices reach past its own
  // vertices is refused (the mesh stays as it was).
  bool readBinary(std::FILE* f) override;
  bool writeBinary(std::FILE* f) const override;

  const std::vector<std::uint16_t>& getIndices() const { return indices_; }
  void setIndices(const std::vector<std::uint16_t>& indices) { indices_ = indices; }

  // Replaces the indices by the fan triangulation of the polygons: for each
  // polygon f0 .. f(n-1), the triangles (f0, f(k-1), f(k)) for k = 2 .. n-1.
  // A polygon of fewer than three vertex numbers gives no triangle.
  void setFaces(const std::vector<std::vector<std::uint16_t>>& polygons);

  // Replaces the normals by one per vertex: the normalised sum of the unit
  // normals of the triangles using it, from the vertices (rest pose). Without
  // indices nothing happens. Incomplete triangles and triangles with an index
  // past the vertices take no part.
  void computeNormals();

 private:
  std::vector<std::uint16_t> indices_;
};

}  // namespace Grael
