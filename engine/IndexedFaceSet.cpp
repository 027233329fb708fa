/*
 * Stores mesh geometry as a flat triangle list of 16-bit vertex indices, three per triangle.
 * setFaces builds the list by fan triangulation, readBinary loads it after a bounds check, and
 * computeNormals derives per-vertex normals from it, so faces must be set before normals are
 * computed.
 */
#include "engine/IndexedFaceSet.h"

namespace Grael {

IndexedFaceSet::IndexedFaceSet(const std::string& name) : Geometry(name) {}

IndexedFaceSet::~IndexedFaceSet() = default;

IndexedFaceSet& IndexedFaceSet::operator=(const IndexedFaceSet& other) {
  if (&other == this) return *this;
  copyFrom(other);
  indices_ = other.indices_;
  return *this;
}

bool IndexedFaceSet::readBinary(std::FILE* f) {
  BlockData block;
  if (!readBlock(f, block, true)) return false;
  // The indices are checked before applyBlock, so a block with a bad index leaves both the
  // vertices and the indices untouched.
  for (std::uint16_t i : block.indices) {
    if (i >= block.vertices.size()) return false;
  }
  applyBlock(block);
  indices_ = std::move(block.indices);
  return true;
}

bool IndexedFaceSet::writeBinary(std::FILE* f) const { return writeBlock(f, &indices_); }

void IndexedFaceSet::setFaces(const std::vector<std::vector<std::uint16_t>>& polygons) {
  std::vector<std::uint16_t> tris;
  for (const std::vector<std::uint16_t>& poly : polygons) {
    // Example: the quad {0,1,2,3} gives (0,1,2) and then (0,2,3).
    for (std::size_t k = 2; k < poly.size(); ++k) {
      tris.push_back(poly[0]);
      tris.push_back(poly[k - 1]);
      tris.push_back(poly[k]);
    }
  }
  indices_ = std::move(tris);
}

void IndexedFaceSet::computeNormals() {
  if (indices_.empty()) return;
  const std::vector<Vector3>& v = getVertices();
  // Each triangle adds its unit normal without weighting by area. A vertex in no triangle keeps a
  // zero sum, and normalize leaves that sum at zero.
  std::vector<Vector3> sums(v.size(), Vector3(0, 0, 0));
  for (std::size_t t = 0; t + 2 < indices_.size(); t += 3) {
    const std::uint16_t a = indices_[t], b = indices_[t + 1], c = indices_[t + 2];
    if (a >= v.size() || b >= v.size() || c >= v.size()) continue;
    const Vector3 n = faceNormal(v[a], v[b], v[c]);
    sums[a] += n;
    sums[b] += n;
    sums[c] += n;
  }
  for (Vector3& s : sums) s.normalize(kNormalizeEpsilon);
  setNormals(sums);
}

}  // namespace Grael
