#include "engine/BinaryModelBatchLoader.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/DeformableGeometry.h"
#include "engine/Drawable.h"
#include "engine/MeshManager.h"
#include "engine/TextureManager.h"
#include "engine/Transform.h"

namespace Grael {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Reads little-endian values from a file of known size; every read is checked
// against the bytes left, and a read that does not fit fails and stays failed.
class CheckedReader {
 public:
  CheckedReader(std::FILE* f, std::uint64_t size) : f_(f), size_(size) {}

  std::uint64_t position() const { return pos_; }
  std::uint64_t left() const { return size_ - pos_; }
  bool ok() const { return ok_; }

  bool bytes(void* out, std::uint64_t n) {
    if (!ok_ || n > left() || (n && std::fread(out, 1, n, f_) != n)) return fail();
    pos_ += n;
    return true;
  }
  bool u32(std::uint32_t& v) {
    unsigned char b[4];
    if (!bytes(b, 4)) return false;
    v = std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
        std::uint32_t(b[3]) << 24;
    return true;
  }
  bool f32(float& v) {
    std::uint32_t u;
    if (!u32(u)) return false;
    std::memcpy(&v, &u, 4);
    return true;
  }
  bool str(std::string& s) {
    std::uint32_t n;
    if (!u32(n) || n > left()) return fail();
    s.assign(n, '\0');
    return bytes(s.data(), n);
  }
  // Skips `count` elements of `width` bytes, refusing counts that run past the end.
  bool skip(std::uint32_t count, std::uint64_t width) {
    const std::uint64_t n = std::uint64_t(count) * width;
    if (!ok_ || n > left() || std::fseek(f_, static_cast<long>(pos_ + n), SEEK_SET) != 0)
      return fail();
    pos_ += n;
    return true;
  }

 private:
  bool fail() {
    ok_ = false;
    return false;
  }
  std::FILE* f_;
  std::uint64_t size_;
  std::uint64_t pos_ = 0;
  bool ok_ = true;
};

struct DrawableRecord {
  std::string meshName;
  std::string texName;
  float t[3];
  float r[4];
  std::uint64_t blockStart = 0;
  std::uint64_t blockEnd = 0;
};

struct ModelRecord {
  std::string file;
  std::vector<DrawableRecord> drawables;
};

// Walks one mesh block: vertices (12 bytes each), normals (12), texture
// coordinates (8) and indices (2), each section a count and its elements. The
// triangle list must be whole triangles over the block's own vertices.
bool checkMeshBlock(CheckedReader& in) {
  std::uint32_t vertexCount, count;
  if (!in.u32(vertexCount) || !in.skip(vertexCount, 12)) return false;
  if (!in.u32(count) || !in.skip(count, 12)) return false;
  if (!in.u32(count) || !in.skip(count, 8)) return false;
  if (!in.u32(count) || std::uint64_t(count) * 2 > in.left() || count % 3 != 0) return false;
  std::vector<unsigned char> raw(std::size_t(count) * 2);
  if (!in.bytes(raw.data(), raw.size())) return false;
  for (std::size_t i = 0; i < raw.size(); i += 2) {
    const std::uint32_t index = std::uint32_t(raw[i]) | std::uint32_t(raw[i + 1]) << 8;
    if (index >= vertexCount) return false;
  }
  return true;
}

}  // namespace

bool BinaryModelBatchLoader::loadBatch(const std::string& file, const std::string& folder) {
  loaded_ = false;
  File f(std::fopen((folder + file).c_str(), "rb"));
  if (!f) return false;
  models_.clear();

  if (std::fseek(f.get(), 0, SEEK_END) != 0) return false;
  const long size = std::ftell(f.get());
  if (size < 0 || std::fseek(f.get(), 0, SEEK_SET) != 0) return false;
  CheckedReader in(f.get(), static_cast<std::uint64_t>(size));

  // Read and check the whole file before anything is registered.
  std::vector<ModelRecord> records;
  std::uint32_t modelCount;
  if (!in.u32(modelCount) || std::uint64_t(modelCount) * 8 > in.left()) return false;
  for (std::uint32_t m = 0; m < modelCount; ++m) {
    ModelRecord rec;
    std::uint32_t drawableCount;
    if (!in.str(rec.file) || !in.u32(drawableCount)) return false;
    // Each drawable record takes at least 36 bytes; a count the file cannot hold is refused.
    if (std::uint64_t(drawableCount) * 36 > in.left()) return false;
    for (std::uint32_t d = 0; d < drawableCount; ++d) {
      DrawableRecord dr;
      if (!in.str(dr.meshName) || !in.str(dr.texName)) return false;
      for (float& v : dr.t)
        if (!in.f32(v)) return false;
      for (float& v : dr.r)
        if (!in.f32(v)) return false;
      rec.drawables.push_back(std::move(dr));
    }
    records.push_back(std::move(rec));
  }
  for (ModelRecord& rec : records) {
    for (DrawableRecord& dr : rec.drawables) {
      dr.blockStart = in.position();
      if (!checkMeshBlock(in)) return false;
      dr.blockEnd = in.position();
    }
  }

  // The file is sound: make the drawables, load the textures, register the meshes.
  TextureManager* textures = TextureManager::getInstance();
  MeshManager* meshes = MeshManager::getInstance();
  std::vector<std::string> newTextures;
  std::vector<std::string> newMeshes;
  auto undo = [&]() {
    for (const std::string& name : newMeshes) meshes->removeMesh(name);
    for (const std::string& name : newTextures) textures->unloadByName(name);
    models_.clear();
    return false;
  };
  for (const ModelRecord& rec : records) {
    DrawableList list;
    for (const DrawableRecord& dr : rec.drawables) {
      auto d = std::make_shared<Drawable>();
      d->setMeshName(dr.meshName);
      d->setTexName(dr.texName, 0);
      const bool held = textures->getTexture(dr.texName) != nullptr;
      if (textures->load(folder + dr.texName, dr.texName) && !held)
        newTextures.push_back(dr.texName);
      Transform t;
      t.setTranslation(Vector3(dr.t[0], dr.t[1], dr.t[2]));
      t.setRotation(Quaternion(dr.r[0], dr.r[1], dr.r[2], dr.r[3]));
      d->getTransform() = t;
      list.push_back(d);
    }
    models_.emplace_back(rec.file, std::move(list));
  }
  for (const ModelRecord& rec : records) {
    for (const DrawableRecord& dr : rec.drawables) {
      if (std::fseek(f.get(), static_cast<long>(dr.blockStart), SEEK_SET) != 0) return undo();
      auto mesh = std::make_unique<DeformableGeometry>(dr.meshName);
      const bool read = mesh->readBinary(f.get());
      if (!read || std::ftell(f.get()) != static_cast<long>(dr.blockEnd)) return undo();
      meshes->registerMesh(mesh.release());
      newMeshes.push_back(dr.meshName);
    }
  }
  loaded_ = true;
  return true;
}

DrawableList BinaryModelBatchLoader::loadModel(const std::string& file, const std::string&) {
  for (const auto& model : models_)
    if (model.first == file) return model.second;
  return DrawableList();
}

}  // namespace Grael
