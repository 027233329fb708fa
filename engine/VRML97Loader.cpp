/*
 * Reads a VRML97 file token by token. Transform fields up to "children" set an optional transform
 * that is copied into each later Shape's drawable. "ImageTexture" urls register textures with
 * PendingModel and name them on the current drawable. Each IndexedFaceSet geometry, named by its
 * DEF or by file and a counter, is read by parseIndexedFaceSet into a mesh that PendingModel
 * holds. The file is committed whole, or given up with an empty list and the refusal's reason in
 * readErrors_.
 */
#include "engine/VRML97Loader.h"

#include <memory>
#include <optional>

#include "engine/DeformableGeometry.h"
#include "engine/Drawable.h"
#include "engine/Transform.h"
#include "platform/DataFile.h"

namespace Grael {

namespace {

// Stops at the first value that is not a number; the entries before it are already written.
bool readNumbers(TokenReader& in, float* out, int count) {
  for (int i = 0; i < count; ++i)
    if (!in.number(out[i])) return false;
  return true;
}

// Reads a point list: skips to "point" and "[", then points of `dims` numbers,
// each followed by one separator token, until the separator "]" (or a "]"
// where a number could stand, as in an empty list); then skips to the "}"
// that closes the node.
template <typename Emit>
void readPointList(TokenReader& in, int dims, Emit emit) {
  if (!in.skipTo("point") || !in.skipTo("[")) return;
  for (;;) {
    float v[3] = {0, 0, 0};
    if (!readNumbers(in, v, dims)) {
      // A "]" in the place of a number ends an empty list; anything else leaves the stream without
      // skipping to "}".
      if (!in.listEnd()) return;
      break;
    }
    emit(v);
    std::string sep;
    if (!in.token(sep)) return;
    // Any separator other than "]", such as ",", goes on to the next point.
    if (sep == "]") break;
  }
  // skipTo("point") passed the node's "{" unseen, so its "}" is taken here too; otherwise the
  // depth count of parseIndexedFaceSet would close one brace too early.
  in.skipTo("}");
}

}  // namespace

void VRML97Loader::parseCoordinate(TokenReader& in, std::vector<Vector3>& points) {
  readPointList(in, 3, [&](const float* v) { points.emplace_back(v[0], v[1], v[2]); });
}

void VRML97Loader::parseTextureCoordinate(TokenReader& in, std::vector<Vector2>& points) {
  readPointList(in, 2, [&](const float* v) { points.emplace_back(v[0], v[1]); });
}

DeformableGeometry* VRML97Loader::parseIndexedFaceSet(TokenReader& in, const std::string& name,
                                                      PendingModel& made) {
  std::string tok;
  if (!in.token(tok) || tok != "{") return nullptr;

  std::vector<Vector3> coords;
  std::vector<Vector2> texPoints;
  IndexFaces coordFaces, texFaces;
  // Depth 1 stands for the "{" already read; nested braces are counted so that the loop ends at
  // the matching "}".
  int depth = 1;
  while (depth > 0 && in.token(tok)) {
    if (tok == "{")
      ++depth;
    else if (tok == "}")
      --depth;
    else if (tok == "coord")
      parseCoordinate(in, coords);
    else if (tok == "texCoord")
      parseTextureCoordinate(in, texPoints);
    else if (tok == "coordIndex")
      parseIndexList(in, coordFaces);
    else if (tok == "texCoordIndex")
      parseIndexList(in, texFaces);
  }

  // The sum is taken in 64 bits; when the bound is passed no mesh is made, and the caller stops
  // reading.
  if (!made.countPoints(std::uint64_t(coords.size()) + texPoints.size())) return nullptr;
  auto mesh = std::make_unique<DeformableGeometry>(name);
  fillMesh(*mesh, coords, coordFaces, texPoints, texFaces);
  // The pointer is taken before ownership passes to made, which keeps the mesh alive until commit.
  DeformableGeometry* raw = mesh.get();
  made.addMesh(std::move(mesh));
  return raw;
}

DrawableList VRML97Loader::loadModel(const std::string& file, const std::string& folder) {
  DrawableList result;
  readErrors_.clear();
  platform::DataFileStream stream(folder + file, kMaxModelFileBytes);
  if (!opened(stream)) return result;
  TokenReader in(stream);
  PendingModel made(folder + file);

  std::shared_ptr<Drawable> current;
  std::optional<Transform> transform;
  int unnamed = 0;
  std::string tok;
  while (in.token(tok)) {
    if (tok == "Transform") {
      // Each Transform starts again from defaults; tokens other than the three fields are skipped
      // until "children".
      transform.emplace();
      while (in.token(tok) && tok != "children") {
        float v[4];
        if (tok == "translation") {
          if (readNumbers(in, v, 3)) transform->setTranslation(Vector3(v[0], v[1], v[2]));
        } else if (tok == "rotation") {
          // The four numbers are the axis x, y, z and then the angle.
          if (readNumbers(in, v, 4))
            transform->setRotation(Quaternion(AxisAngle(v[0], v[1], v[2], v[3])));
        } else if (tok == "scale") {
          if (readNumbers(in, v, 3)) transform->setScale(Vector3(v[0], v[1], v[2]));
        }
      }
    } else if (tok == "Shape") {
      if (!made.countDrawable()) break;
      current = std::make_shared<Drawable>();
      result.push_back(current);
      // The transform is copied, so a later Transform node leaves earlier shapes as they are.
      if (transform) current->getTransform() = *transform;
    } else if (tok == "texture") {
      if (!in.token(tok)) break;
      if (tok != "ImageTexture") {
        // Put back so that the main loop sees this token again.
        in.unget(tok);
        continue;
      }
      if (!in.skipTo("url") || !in.token(tok)) break;
      const std::string name = unquote(tok);
      if (!made.addTexture(folder + name, name)) break;
      if (current) current->setTexName(name, 0);
    } else if (tok == "geometry") {
      std::string meshName, nodeType;
      if (!in.token(tok)) break;
      if (tok == "DEF") {
        if (!in.token(meshName) || !in.token(nodeType)) break;
      } else if (tok == "IndexedFaceSet") {
        nodeType = tok;
        // Unnamed sets are numbered in order, for example "face.wrl_0" and then "face.wrl_1".
        meshName = file + "_" + std::to_string(unnamed++);
      }
      // A geometry of any other node type, or a token neither "DEF" nor "IndexedFaceSet", is
      // passed over.
      if (nodeType != "IndexedFaceSet") continue;
      // A mesh refused by the count, or a node without "{", stops reading.
      if (!made.countMesh() || !parseIndexedFaceSet(in, meshName, made)) break;
      if (current) current->setMeshName(meshName);
    }
  }
  if (made.refused()) {
    readErrors_.push_back(made.reason());
    // Nothing read so far is returned or committed.
    return DrawableList();
  }
  made.commit();
  return result;
}

}  // namespace Grael
