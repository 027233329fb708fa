#pragma once
// Reads the VRML97 subset of the face meshes: transforms, shapes, image
// textures and indexed face sets with coordinates and texture coordinates.

#include <string>
#include <vector>

#include "engine/IModelLoader.h"
#include "engine/IndexListReader.h"
#include "engine/Math.h"
#include "engine/TokenReader.h"

namespace Grael {

class DeformableGeometry;

class VRML97Loader : public IModelLoader {
 public:
  DrawableList loadModel(const std::string& file, const std::string& folder) override;

  // Reads one indexed face set node ("{" ... "}") and registers its mesh under
  // `name`; null when the node does not open with "{".
  static DeformableGeometry* parseIndexedFaceSet(TokenReader& in, const std::string& name);
  static void parseCoordinate(TokenReader& in, std::vector<Vector3>& points);
  static void parseTextureCoordinate(TokenReader& in, std::vector<Vector2>& points);
  static void parseIndexList(TokenReader& in, IndexFaces& faces) { readIndexList(in, faces); }
};

}  // namespace Grael
