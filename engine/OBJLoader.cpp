#include "engine/OBJLoader.h"

#include <sys/stat.h>

#include <charconv>

#include "engine/DeformableGeometry.h"
#include "engine/Drawable.h"
#include "engine/MeshManager.h"
#include "engine/TextureManager.h"
#include "platform/DataFile.h"

namespace Grael {

OBJLoader::OBJLoader() = default;
OBJLoader::~OBJLoader() = default;

bool OBJLoader::resolveIndex(std::string_view field, std::size_t count, int& index) {
  long n = 0;
  const char* begin = field.data();
  const char* end = begin + field.size();
  if (begin != end && *begin == '+') ++begin;
  auto [ptr, ec] = std::from_chars(begin, end, n);
  if (ptr == begin) return false;
  long idx = -1;  // 0, and numbers too large for a long
  if (ec == std::errc() && n > 0)
    idx = n - 1;
  else if (ec == std::errc() && n < 0)
    idx = static_cast<long>(count) + n;
  index = idx < 0 || idx > 0x7fffffffL ? -1 : static_cast<int>(idx);
  return true;
}

void OBJLoader::parseFaceVertex(std::string_view token) {
  // The fields between the slashes: vertex, texture point, normal (and any
  // further ones, read as normals too).
  std::size_t slash = token.find('/');
  // A corner without a vertex number (a word of a comment, say) is skipped
  // whole; the rest of the face stays.
  int vertex = -1;
  if (!resolveIndex(token.substr(0, slash), vertices_.size(), vertex)) return;
  faceVertices_.push_back(vertex);
  for (std::size_t k = 1; slash != std::string_view::npos; ++k) {
    const std::size_t start = slash + 1;
    slash = token.find('/', start);
    const std::string_view field = token.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (field.empty()) continue;
    int index = -1;
    if (k == 1) {
      if (!resolveIndex(field, texPoints_.size(), index)) index = -1;
      faceTexture_.push_back(index);
    } else {
      if (!resolveIndex(field, normals_.size(), index)) index = -1;
      faceNormals_.push_back(index);
    }
  }
}

void OBJLoader::parseFace(TokenReader& in) {
  line_.clear();  // a read that fails leaves the line as it was
  in.restOfLine(line_);
  // The corners are the words of the line.
  const std::string_view line(line_);
  std::size_t pos = 0;
  for (;;) {
    while (pos < line.size() && isTokenSpace(line[pos])) ++pos;
    if (pos == line.size()) break;
    std::size_t end = pos;
    while (end < line.size() && !isTokenSpace(line[end])) ++end;
    parseFaceVertex(line.substr(pos, end - pos));
    pos = end;
  }
  vertexFaces_.push_back(faceVertices_);
  if (!faceTexture_.empty()) textureFaces_.push_back(faceTexture_);
  if (!faceNormals_.empty()) normalFaces_.push_back(faceNormals_);
  faceVertices_.clear();
  faceTexture_.clear();
  faceNormals_.clear();
}

bool OBJLoader::beginGroup(TokenReader& in) {
  if (pending_ && !finishMesh()) return false;
  std::string name;
  if (in.token(name)) pending_ = name;
  return true;
}

bool OBJLoader::finishMesh() {
  Group group;
  group.name = pending_ ? *pending_ : defaultMeshName_;
  pending_.reset();
  // The mesh will hold every point read so far: counted before anything is
  // made of them.
  if (!made_->countMesh() || !made_->countDrawable() ||
      !made_->countPoints(std::uint64_t(vertices_.size()) + texPoints_.size() + normals_.size()))
    return false;
  group.vertices = vertices_.size();
  group.texPoints = texPoints_.size();
  group.normals = normals_.size();
  group.vertexFaces = std::move(vertexFaces_);
  group.textureFaces = std::move(textureFaces_);
  if (!textureQueue_.empty()) {
    group.texture = textureQueue_.front();
    textureQueue_.pop_front();
  }
  groups_.push_back(std::move(group));
  vertexFaces_.clear();
  textureFaces_.clear();
  normalFaces_.clear();
  return true;
}

std::unique_ptr<DeformableGeometry> OBJLoader::buildMesh(const Group& group) const {
  auto mesh = std::make_unique<DeformableGeometry>(group.name);
  // Normals in the file are used when they cover every vertex; otherwise
  // they are computed from the faces.
  fillMesh(*mesh, ReadPoints<Vector3>(vertices_, group.vertices), group.vertexFaces,
           ReadPoints<Vector2>(texPoints_, group.texPoints), group.textureFaces,
           ReadPoints<Vector3>(normals_, group.normals));
  return mesh;
}

namespace {

// The same file under every name that leads to it (links, "./", hard links);
// the name itself when it cannot be looked up.
std::string fileKey(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return "name:" + path;
  return "file:" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

}  // namespace

void OBJLoader::loadMaterialLibrary(TokenReader& in, const std::string& folder) {
  std::string libName;
  if (!in.token(libName)) return;
  // Once as many names are queued as a file may make meshes, no later one
  // could ever be taken.
  if (queued_ >= kMaxModelMeshes) return;
  const std::string path = folder + libName;
  const std::string key = fileKey(path);
  auto known = libraries_.find(key);
  if (known == libraries_.end()) {
    known = libraries_.emplace(key, std::vector<std::string>()).first;
    // One that cannot be read says why once, and gives no names.
    platform::DataFileStream stream(path, kMaxModelFileBytes);
    if (!opened(stream)) return;
    std::vector<std::string>& names = known->second;
    TokenReader lib(stream);
    std::string tok;
    while (names.size() < kMaxModelMeshes && lib.token(tok)) {
      if (tok == "map_Kd") {
        if (lib.token(tok)) names.push_back(tok);
      } else {
        lib.skipLine();
      }
    }
  }
  for (const std::string& name : known->second) {
    if (queued_ >= kMaxModelMeshes) break;
    textureQueue_.push_back(name);
    ++queued_;
  }
}

DrawableList OBJLoader::loadModel(const std::string& file, const std::string& folder) {
  folder_ = folder;
  meshNames_.clear();
  readErrors_.clear();
  DrawableList result;
  platform::DataFileStream stream(folder + file, kMaxModelFileBytes);
  if (!opened(stream)) return result;
  TokenReader in(stream);
  made_ = std::make_unique<PendingModel>(folder + file);

  std::string tok;
  bool within = true;
  while (within && in.token(tok)) {
    float a = 0, b = 0, c = 0;
    if (tok == "v") {
      if (in.number(a) && in.number(b) && in.number(c)) vertices_.emplace_back(a, b, c);
    } else if (tok == "vt") {
      if (in.number(a) && in.number(b)) texPoints_.emplace_back(a, b);
    } else if (tok == "vn") {
      if (in.number(a) && in.number(b) && in.number(c)) normals_.emplace_back(a, b, c);
    } else if (tok == "f") {
      parseFace(in);
    } else if (tok == "g") {
      within = beginGroup(in);
    } else if (tok == "o") {
      std::string name;
      if (in.token(name)) defaultMeshName_ = name;
    } else if (tok == "mtllib") {
      loadMaterialLibrary(in, folder);
    } else {
      in.skipLine();
    }
  }
  if (within) within = finishMesh();
  if (!within) {
    readErrors_.push_back(made_->reason());
    groups_.clear();
    return result;
  }

  // The whole file is within the bounds: each group's mesh, in file order,
  // registered with its texture held under the mesh's name.
  for (const Group& group : groups_) {
    made_->addMesh(buildMesh(group));
    if (group.texture) made_->addTexture(folder_ + *group.texture, group.name);
    meshNames_.push_back(group.name);
  }
  groups_.clear();
  if (made_->refused()) {
    readErrors_.push_back(made_->reason());
    return result;
  }
  made_->commit();
  for (const std::string& name : meshNames_) {
    auto d = std::make_shared<Drawable>();
    d->setMeshName(name);
    d->setTexName(name, 0);
    result.push_back(d);
  }
  return result;
}

}  // namespace Grael
