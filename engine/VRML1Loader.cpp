/*
 * Reads a VRML 1.0 file token by token and builds one mesh per "Coordinate3". That keyword closes
 * the open mesh through finishMesh and opens a new DeformableGeometry and Drawable. Later point,
 * index and texture nodes fill the working lists or name the texture of that drawable.
 * PendingModel counts and holds every mesh and texture. When it refuses, an empty list comes back
 * and its reason goes to readErrors_; otherwise the whole file is committed at once.
 */
#include "engine/VRML1Loader.h"


#include "engine/DeformableGeometry.h"
#include "engine/Drawable.h"
#include "platform/DataFile.h"

namespace Grael {

VRML1Loader::VRML1Loader() = default;
VRML1Loader::~VRML1Loader() = default;

namespace {

// One point per line: `dims` numbers, one separator token, the rest of the
// line discarded; ends after the separator "]", or at a "]" where a number
// could stand (an empty list).
template <typename Emit>
void readPointLines(TokenReader& in, int dims, Emit emit) {
  if (!in.skipTo("[")) return;
  std::string sep;
  while (sep != "]") {
    float v[3] = {0, 0, 0};
    for (int i = 0; i < dims; ++i) {
      // A point whose numbers fall short is never emitted, so a trailing partial point is lost.
      if (!in.number(v[i])) {
        in.listEnd();
        return;
      }
    }
    // The separator is read before emitting so that a point whose numbers end the stream is still
    // kept.
    const bool haveSep = in.token(sep);
    emit(v);
    if (!haveSep) return;
    // Whatever follows the separator on the line is thrown away, so a point must not share its
    // line with the next one.
    in.skipLine();
  }
}

}  // namespace

void VRML1Loader::parseCoordinate3(TokenReader& in) {
  readPointLines(in, 3, [&](const float* v) { vertices_.emplace_back(v[0], v[1], v[2]); });
}

void VRML1Loader::parseTextureCoordinate2(TokenReader& in) {
  readPointLines(in, 2, [&](const float* v) { texPoints_.emplace_back(v[0], v[1]); });
}

void VRML1Loader::parseIndexedFaceSet(TokenReader& in) {
  // Indices are taken in the order coordIndex, textureCoordIndex, normalIndex; a normalIndex is
  // read only after a textureCoordIndex, and the node's "}" stops each search.
  if (!in.skipTo("coordIndex")) return;
  parseIndexList(in, coordFaces_);
  std::string tok;
  while (in.token(tok)) {
    if (tok == "}") return;
    if (tok == "textureCoordIndex") {
      parseIndexList(in, texFaces_);
      break;
    }
  }
  while (in.token(tok)) {
    if (tok == "}") return;
    if (tok == "normalIndex") {
      parseIndexList(in, normalFaces_);
      return;
    }
  }
}

bool VRML1Loader::finishMesh(PendingModel& made) {
  // No mesh is open before the first "Coordinate3", which counts as success.
  if (!pending_) return true;
  // Summed in 64 bits so that the three sizes cannot wrap before the bound check.
  if (!made.countPoints(std::uint64_t(vertices_.size()) + texPoints_.size() + normals_.size())) return false;
  fillMesh(*pending_, vertices_, coordFaces_, texPoints_, texFaces_);
  made.addMesh(std::move(pending_));
  // Emptied so that the next "Coordinate3" starts its mesh from nothing.
  vertices_.clear();
  texPoints_.clear();
  normals_.clear();
  coordFaces_.clear();
  texFaces_.clear();
  normalFaces_.clear();
  return true;
}

DrawableList VRML1Loader::loadModel(const std::string& file, const std::string& folder) {
  DrawableList result;
  readErrors_.clear();
  platform::DataFileStream stream(folder + file, kMaxModelFileBytes);
  if (!opened(stream)) return result;
  TokenReader in(stream);
  PendingModel made(folder + file);

  std::shared_ptr<Drawable> current;
  int counter = 0;
  std::string tok;
  while (in.token(tok)) {
    if (tok == "Coordinate3") {
      // The previous mesh is closed before the counts for the new one; any refusal stops reading.
      if (!finishMesh(made) || !made.countMesh() || !made.countDrawable()) break;
      // For example the file "face.wrl" gives meshes "face.wrl_0", "face.wrl_1" and so on.
      const std::string name = file + "_" + std::to_string(counter);
      pending_ = std::make_unique<DeformableGeometry>(name);
      current = std::make_shared<Drawable>();
      current->setMeshName(name);
      result.push_back(current);
      parseCoordinate3(in);
      ++counter;
    } else if (tok == "TextureCoordinate2") {
      parseTextureCoordinate2(in);
    } else if (tok == "IndexedFaceSet") {
      parseIndexedFaceSet(in);
    } else if (tok == "Texture2") {
      if (!in.skipTo("filename") || !in.token(tok)) break;
      const std::string name = unquote(tok);
      if (!made.addTexture(folder + name, name)) break;
      if (current) current->setTexName(name, 0);
    }
  }
  // The last mesh is closed only when nothing has been refused yet; a refusal here is caught by
  // the next check.
  if (!made.refused()) finishMesh(made);
  if (made.refused()) {
    readErrors_.push_back(made.reason());
    // Nothing read so far is returned or committed.
    return DrawableList();
  }
  made.commit();
  return result;
}

}  // namespace Grael
