#pragma once
// Reads Wavefront OBJ files and the diffuse texture names ("map_Kd") of the
// material library they name. Each group becomes one mesh and one drawable;
// textures go to the meshes in the order the library lists them.
//
// Each group's mesh holds every vertex, texture point and normal read before
// the group ends (OBJ indices count from the start of the file), so what a
// file makes grows with its groups times its points: the groups are counted
// against the bounds of one model file as they end, and the meshes are made
// only once the whole file is read and within them. A file past a bound
// makes nothing, having cost about what reading it costs.

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/IModelLoader.h"
#include "engine/IndexListReader.h"
#include "engine/Math.h"
#include "engine/PendingModel.h"
#include "engine/TokenReader.h"

namespace Grael {

class DeformableGeometry;

class OBJLoader : public IModelLoader {
 public:
  OBJLoader();
  ~OBJLoader() override;

  DrawableList loadModel(const std::string& file, const std::string& folder) override;

  // Reads the rest of an "f" line.
  void parseFace(TokenReader& in);
  // Reads one corner, v, v/t or v/t/n.
  void parseFaceVertex(std::string_view token);
  // Finishes the pending mesh and starts the one of the group named next;
  // false when the file is past a bound.
  bool beginGroup(TokenReader& in);
  // Ends the pending group: what its mesh will hold (its faces, the points
  // read so far) and the next queued texture; false when the file is past a
  // bound. The meshes are built and registered at the end of the file.
  bool finishMesh();
  void loadMaterialLibrary(TokenReader& in, const std::string& folder);

 private:
  // OBJ indices count from 1; negative ones count back from the end of the
  // list read so far. False when the field holds no number; 0 and indices
  // before the start give -1, which no face keeps.
  static bool resolveIndex(std::string_view field, std::size_t count, int& index);

  // One ended group: its mesh's name and faces, how many of the vertices,
  // texture points and normals read so far it holds, its texture file.
  struct Group {
    std::string name;
    IndexFaces vertexFaces;
    IndexFaces textureFaces;
    std::size_t vertices = 0;
    std::size_t texPoints = 0;
    std::size_t normals = 0;
    std::optional<std::string> texture;
  };
  // Builds the mesh of a group.
  std::unique_ptr<DeformableGeometry> buildMesh(const Group& group) const;

  std::deque<std::string> textureQueue_;
  // Texture names queued in this load: no more than the meshes a file may
  // make can ever be taken.
  std::size_t queued_ = 0;
  // The texture names of each library file read in this load: a library
  // named again (under any name) is queued again without being read again,
  // and one that could not be read is not tried again.
  std::map<std::string, std::vector<std::string>> libraries_;
  std::vector<std::string> meshNames_;
  std::string defaultMeshName_ = "base_mesh";
  std::optional<std::string> pending_;  // the name of the group being read
  std::vector<Group> groups_;
  std::unique_ptr<PendingModel> made_;
  std::string folder_;
  std::vector<Vector3> vertices_;
  std::vector<Vector3> normals_;
  std::vector<Vector2> texPoints_;
  std::string line_;  // the rest of the face line being read
  IndexFace faceVertices_;
  IndexFace faceTexture_;
  IndexFace faceNormals_;
  IndexFaces vertexFaces_;
  IndexFaces textureFaces_;
  IndexFaces normalFaces_;
};

}  // namespace Grael
