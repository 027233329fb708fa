#pragma once
// Vertex positions, texture coordinates and normals of a mesh, and the binary
// mesh block they are stored in.
//
// Mesh block (little-endian, packed, counts in elements):
//   u32 vertexCount,   vertexCount x (f32 x, f32 y, f32 z)
//   u32 normalCount,   normalCount x (f32 x, f32 y, f32 z)
//   u32 texCoordCount, texCoordCount x (f32 u, f32 v)
//   u32 indexCount,    indexCount x u16          (indexed face sets only)
// The name is not part of the block. Blocks follow one another in a file.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/Math.h"
#include "engine/NamedObj.h"

namespace Grael {

class Geometry : public NamedObj {
 public:
  explicit Geometry(const std::string& name);
  Geometry(const Geometry&) = default;
  // Copies the lists (as copyFrom); the name stays.
  Geometry& operator=(const Geometry& other);
  ~Geometry() override;

  // Reads a mesh block at the stream's current position. Blocks come from
  // files outside the program: every read is checked, counts larger than the
  // bytes left are refused, and on failure the mesh is left as it was and
  // false is returned (the stream position is then unspecified).
  virtual bool readBinary(std::FILE* f);
  // Writes the mesh block; false when a write failed.
  virtual bool writeBinary(std::FILE* f) const;

  // Vertices, normals and texture coordinates := the other's; the name stays.
  virtual void copyFrom(const Geometry& other);

  virtual void setVertices(const std::vector<Vector3>& vertices);
  // Not virtual: DeformableGeometry has its own setter of this signature,
  // which through a Geometry reference is not reached (this one replaces the
  // vertices only).
  void setVertices(const Vector3* points, std::size_t count);
  virtual void setNormals(const Vector3* normals, std::size_t count);
  virtual void setNormals(const std::vector<Vector3>& normals);
  virtual void setTexCoords(const std::vector<Vector2>& texCoords);
  virtual void setTexCoords(const Vector2* texCoords, std::size_t count);

  const std::vector<Vector3>& getVertices() const { return vertices_; }
  const std::vector<Vector3>& getNormals() const { return normals_; }
  const std::vector<Vector2>& getTexCoords() const { return texCoords_; }

  // Sum of vertex / vertexCount; (0, 0, 0) without vertices.
  Vector3 getCentroid() const;
  // (min + max) / 2 per axis, min starting at 1e6 and max at -1e6;
  // (0, 0, 0) without vertices.
  Vector3 getBoundsCentre() const;
  // Every vertex := vertex - c.
  void centreOn(const Vector3& c);

 protected:
  // The sections of one mesh block, as read.
  struct BlockData {
    std::vector<Vector3> vertices;
    std::vector<Vector3> normals;
    std::vector<Vector2> texCoords;
    std::vector<std::uint16_t> indices;
  };
  // Reads sections 1 to 3, and section 4 when withIndices; false on a short
  // read or a count beyond the bytes left.
  static bool readBlock(std::FILE* f, BlockData& block, bool withIndices);
  // Sets vertices, normals and texture coordinates from a block as the
  // pointer-and-count setters do.
  void applyBlock(const BlockData& block);
  // Writes sections 1 to 3, then section 4 when indices is not null.
  bool writeBlock(std::FILE* f, const std::vector<std::uint16_t>* indices) const;

 private:
  std::vector<Vector3> vertices_;
  std::vector<Vector2> texCoords_;
  std::vector<Vector3> normals_;
};

}  // namespace Grael
