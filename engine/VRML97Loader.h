#pragma once
// Reads the VRML97 subset of the face meshes: transforms, shapes, image
// textures and indexed face sets with coordinates and texture coordinates.
// What a file makes is held back until it has been read whole and found
// within the bounds of one model file (PendingModel).

#include <string>
#include <vector>

#include "engine/IModelLoader.h"
#include "engine/IndexListReader.h"
#include "engine/Math.h"
#include "engine/PendingModel.h"
#include "engine/TokenReader.h"

namespace Grael {

class DeformableGeometry;

class VRML97Loader : public IModelLoader {
 public:
  DrawableList loadModel(const std::string& file, const std::string& folder) override;

  // Reads one indexed face set node ("{" ... "}") and makes its mesh under
  // `name`, for `made` to register once the file is accepted; null when the
  // node does not open with "{", or when its points pass the bound of `made`.
  static DeformableGeometry* parseIndexedFaceSet(TokenReader& in, const std::string& name, PendingModel& made);
  static void parseCoordinate(TokenReader& in, std::vector<Vector3>& points);
  static void parseTextureCoordinate(TokenReader& in, std::vector<Vector2>& points);
  static void parseIndexList(TokenReader& in, IndexFaces& faces) { readIndexList(in, faces); }
};

}  // namespace Grael
