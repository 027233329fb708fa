#pragma once
// Index lists of the text model loaders, and the steps that turn what a loader
// read into the lists of one mesh.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/Math.h"
#include "engine/TokenReader.h"

namespace Grael {

class DeformableGeometry;

// One polygon as read from a file: indices exactly as written, not yet checked.
using IndexFace = std::vector<int>;
using IndexFaces = std::vector<IndexFace>;

// Reads an index list: skips to "[", then reads a number and one separator
// token at a time. -1 or a failed read ends a face, which is appended even when
// empty; the list ends after a face whose last separator was "]". A number
// followed by the end of the input is not kept. A "]" where a number could
// stand (an empty list) ends the list as well; after the end of a list the
// reader reads on, while any other failed read leaves it failed.
void readIndexList(TokenReader& in, IndexFaces& faces);

// The first entries of a list that a loader read: the whole list, or those
// read before a point of the file (an OBJ group takes the points read before
// it ends).
template <typename T>
struct ReadPoints {
  ReadPoints() = default;
  // The whole list.
  ReadPoints(const std::vector<T>& list) : data(list.data()), size(list.size()) {}  // NOLINT: a list is its points
  // Its first `count` entries (all of them when it holds fewer).
  ReadPoints(const std::vector<T>& list, std::size_t count)
      : data(list.data()), size(count < list.size() ? count : list.size()) {}
  bool empty() const { return size == 0; }
  const T* data = nullptr;
  std::size_t size = 0;
};

// Per-vertex texture coordinates: a copy of `points`, padded with (0, 0) to
// `vertexCount` entries when it is shorter, in which entry coordFaces[i][j]
// becomes points[texFaces[i][j]]. Positions without a texture index, and
// indices outside the lists, are left alone.
std::vector<Vector2> perVertexTexCoords(ReadPoints<Vector2> points, const IndexFaces& coordFaces,
                                        const IndexFaces& texFaces, std::size_t vertexCount);

// The polygons that can be drawn: those of at least three corners whose every
// index addresses one of `vertexCount` vertices (and fits 16 bits). Other
// polygons are dropped whole.
std::vector<std::vector<std::uint16_t>> drawableFaces(const IndexFaces& faces,
                                                      std::size_t vertexCount);

// Fills a mesh from what a text loader read: the vertices, the drawable
// polygons as triangles, normals (`normals` as read when it covers every
// vertex, else computed from the faces) and, when there are texture points,
// the per-vertex texture coordinates, one for every vertex at least.
void fillMesh(DeformableGeometry& mesh, ReadPoints<Vector3> vertices, const IndexFaces& coordFaces,
              ReadPoints<Vector2> texPoints, const IndexFaces& texFaces, ReadPoints<Vector3> normals = {});

// The texture name inside a quoted token: the token without its first and
// last characters; empty when the token is shorter than two characters.
std::string unquote(const std::string& token);

}  // namespace Grael
