/*
 * Turns the raw lists that a text model loader reads into mesh data. readIndexList parses faces
 * separated by -1. drawableFaces keeps the polygons whose indices fit both the vertex count and 16
 * bits. perVertexTexCoords copies texture points into vertex slots through parallel coordinate and
 * texture faces. fillMesh hands all of these to a mesh in the order vertices, faces, normals,
 * texture coordinates.
 */
#include "engine/IndexListReader.h"

#include "engine/DeformableGeometry.h"

namespace Grael {

void readIndexList(TokenReader& in, IndexFaces& faces) {
  if (!in.skipTo("[")) return;
  IndexFace face;
  std::string sep;
  // Example: "[ 0, 1, 2, -1, 3, 4, 5, -1 ]" gives {0,1,2} at the first -1 and {3,4,5} at the
  // second, and the list ends there because that separator is "]". A -1 straight after another -1
  // appends an empty face.
  for (;;) {
    int n = 0;
    if (!in.integer(n)) {
      faces.push_back(face);
      // The list is complete after a "]" separator, and a "]" in place of
      // the number ends it too; either way the file reads on after it.
      if (sep == "]")
        in.resume();
      else
        in.listEnd();
      return;
    }
    if (!in.token(sep)) {
      faces.push_back(face);
      return;
    }
    // Only -1 closes a face; any other value, negative or too large, is kept as written for
    // drawableFaces to vet.
    if (n != -1) {
      face.push_back(n);
      continue;
    }
    faces.push_back(face);
    face.clear();
    if (sep == "]") return;
  }
}

std::vector<Vector2> perVertexTexCoords(ReadPoints<Vector2> points, const IndexFaces& coordFaces,
                                        const IndexFaces& texFaces, std::size_t vertexCount) {
  std::vector<Vector2> out(points.data, points.data + points.size);
  // The renderer draws texture coordinates only when every vertex has one.
  if (out.size() < vertexCount) out.resize(vertexCount, Vector2(0, 0));
  // vertices exceeds vertexCount when there are more texture points than vertices; it bounds the
  // target slots, while n bounds the source points.
  const long vertices = static_cast<long>(out.size());
  const long n = static_cast<long>(points.size);
  // Faces pair up by position, and so do the corners within a face; extra faces or corners on
  // either side are ignored. Example: with 4 vertices, points p0 and p1, coord face {0,1,2,3} and
  // tex face {1,0}, out becomes p1, p0, (0,0), (0,0).
  for (std::size_t i = 0; i < coordFaces.size() && i < texFaces.size(); ++i) {
    const IndexFace& c = coordFaces[i];
    const IndexFace& t = texFaces[i];
    for (std::size_t j = 0; j < c.size() && j < t.size(); ++j) {
      if (c[j] < 0 || c[j] >= vertices || t[j] < 0 || t[j] >= n) continue;
      out[static_cast<std::size_t>(c[j])] = points.data[t[j]];
    }
  }
  return out;
}

std::vector<std::vector<std::uint16_t>> drawableFaces(const IndexFaces& faces,
                                                      std::size_t vertexCount) {
  // The cap of 65536 makes every kept index fit the uint16_t that the faces are narrowed to.
  const long limit = static_cast<long>(vertexCount < 65536 ? vertexCount : 65536);
  std::vector<std::vector<std::uint16_t>> out;
  out.reserve(faces.size());
  for (const IndexFace& f : faces) {
    if (f.size() < 3) continue;
    bool ok = true;
    for (int idx : f) {
      if (idx < 0 || idx >= limit) {
        ok = false;
        break;
      }
    }
    if (!ok) continue;
    out.emplace_back(f.begin(), f.end());
  }
  return out;
}

void fillMesh(DeformableGeometry& mesh, ReadPoints<Vector3> vertices, const IndexFaces& coordFaces,
              ReadPoints<Vector2> texPoints, const IndexFaces& texFaces, ReadPoints<Vector3> normals) {
  // Vertices go first and faces before normals, since the computed normals are built from both.
  mesh.setVertices(vertices.data, vertices.size);
  mesh.setFaces(drawableFaces(coordFaces, vertices.size));
  if (!normals.empty() && normals.size >= vertices.size)
    mesh.setNormals(normals.data, normals.size);
  else
    mesh.computeNormals();
  if (!texPoints.empty())
    mesh.setTexCoords(perVertexTexCoords(texPoints, coordFaces, texFaces, vertices.size));
}

std::string unquote(const std::string& token) {
  if (token.size() < 2) return std::string();
  return token.substr(1, token.size() - 2);
}

}  // namespace Grael
