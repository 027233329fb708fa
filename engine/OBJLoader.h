#pragma once
// Reads Wavefront OBJ files and the diffuse texture names ("map_Kd") of the
// material library they name. Each group becomes one mesh and one drawable;
// textures go to the meshes in the order the library lists them.

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/IModelLoader.h"
#include "engine/IndexListReader.h"
#include "engine/Math.h"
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
  // Finishes the pending mesh and starts the one of the group named next.
  void beginGroup(TokenReader& in);
  // Builds and registers the pending mesh and gives it the next queued texture.
  void finishMesh();
  void loadMaterialLibrary(TokenReader& in, const std::string& folder);

 private:
  // OBJ indices count from 1; negative ones count back from the end of the
  // list read so far. False when the field holds no number; 0 and indices
  // before the start give -1, which no face keeps.
  static bool resolveIndex(std::string_view field, std::size_t count, int& index);

  std::deque<std::string> textureQueue_;
  std::vector<std::string> meshNames_;
  std::string defaultMeshName_ = "base_mesh";
  std::unique_ptr<DeformableGeometry> pending_;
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
