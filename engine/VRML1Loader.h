#pragma once
// Reads the VRML 1.0 subset of the face meshes: "Coordinate3" point lists,
// "TextureCoordinate2" lists, "IndexedFaceSet" index lists and "Texture2"
// file names. Each "Coordinate3" starts a new mesh and drawable. What a file
// makes is held back until it has been read whole and found within the
// bounds of one model file (PendingModel).

#include <memory>
#include <string>
#include <vector>

#include "engine/IModelLoader.h"
#include "engine/IndexListReader.h"
#include "engine/Math.h"
#include "engine/PendingModel.h"
#include "engine/TokenReader.h"

namespace Grael {

class DeformableGeometry;

class VRML1Loader : public IModelLoader {
 public:
  VRML1Loader();
  ~VRML1Loader() override;

  DrawableList loadModel(const std::string& file, const std::string& folder) override;

  void parseCoordinate3(TokenReader& in);
  void parseTextureCoordinate2(TokenReader& in);
  void parseIndexedFaceSet(TokenReader& in);
  static void parseIndexList(TokenReader& in, IndexFaces& faces) { readIndexList(in, faces); }
  // Builds the pending mesh from the working lists, for `made` to register
  // once the file is accepted, and empties them; false when its points pass
  // the bound of `made`.
  bool finishMesh(PendingModel& made);

 private:
  std::vector<Vector3> vertices_;
  std::vector<Vector2> texPoints_;
  std::vector<Vector3> normals_;
  IndexFaces coordFaces_;
  IndexFaces texFaces_;
  IndexFaces normalFaces_;
  std::unique_ptr<DeformableGeometry> pending_;
};

}  // namespace Grael
