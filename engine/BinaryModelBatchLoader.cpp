#include "engine/BinaryModelBatchLoader.h"

#include <cstdint>
#include <cstdio>
#include <memory>

#include "engine/BinaryIO.h"
#include "engine/DeformableGeometry.h"
#include "engine/Drawable.h"
#include "engine/MeshManager.h"
#include "engine/TextureManager.h"
#include "engine/Transform.h"
#include "platform/DataFile.h"

namespace Grael {

namespace {

// Reads little-endian values from a file of known size; every read is checked
// against the bytes left, and a read that does not fit fails and stays failed.
class CheckedReader {
 public:
  CheckedReader(std::FILE* f, std::uint64_t size) : f_(f), size_(size) {}

  std::uint64_t left() const { return size_ - pos_; }

  bool bytes(void* out, std::uint64_t n) {
    if (!ok_ || n > left() || (n && std::fread(out, 1, n, f_) != n)) return fail();
    pos_ += n;
    return true;
  }
  bool u32(std::uint32_t& v) {
    unsigned char b[4];
    if (!bytes(b, 4)) return false;
    v = binio::decodeU32(b);
    return true;
  }
  bool f32(float& v) {
    unsigned char b[4];
    if (!bytes(b, 4)) return false;
    v = binio::decodeF32(b);
    return true;
  }
  bool str(std::string& s) {
    std::uint32_t n;
    if (!u32(n) || n > left()) return fail();
    s.assign(n, '\0');
    return bytes(s.data(), n);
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
};

struct ModelRecord {
  std::string file;
  std::vector<DrawableRecord> drawables;
};

}  // namespace

bool BinaryModelBatchLoader::loadBatch(const std::string& file, const std::string& folder) {
  loaded_ = false;
  readErrors_.clear();
  // Bounded as a model file is: the counts of the file are checked against
  // its length, and so its length bounds what they may allocate.
  platform::DataFile opened(folder + file, kMaxModelFileBytes);
  if (!opened.isOpen() && !opened.missing()) readErrors_.push_back(opened.error());
  binio::File f(opened.releaseStream());
  if (!f) return false;
  models_.clear();

  const long long size = binio::bytesLeft(f.get());
  if (size < 0) return false;
  CheckedReader in(f.get(), static_cast<std::uint64_t>(size));

  // Read and check the whole file before anything is registered.
  std::vector<ModelRecord> records;
  std::uint32_t modelCount;
  if (!in.u32(modelCount) || std::uint64_t(modelCount) * 8 > in.left()) return false;
  for (std::uint32_t m = 0; m < modelCount; ++m) {
    ModelRecord rec;
    std::uint32_t drawableCount;
    if (!in.str(rec.file) || !in.u32(drawableCount)) return false;
    // Each drawable record takes at least 36 bytes; a count the file cannot
    // hold is refused, and so is a model of more drawables than a model file
    // may make.
    if (std::uint64_t(drawableCount) * 36 > in.left() || drawableCount > kMaxModelMeshes) return false;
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
  // The mesh blocks follow in drawable order. The mesh reader checks each
  // block's counts against the bytes left and its indices against its own
  // vertices; a batch also wants whole triangles.
  std::vector<std::unique_ptr<DeformableGeometry>> blocks;
  for (const ModelRecord& rec : records) {
    for (const DrawableRecord& dr : rec.drawables) {
      auto mesh = std::make_unique<DeformableGeometry>(dr.meshName);
      if (!mesh->readBinary(f.get()) || mesh->getIndices().size() % 3 != 0) return false;
      blocks.push_back(std::move(mesh));
    }
  }

  // The file is sound, so nothing below can fail: make the drawables, load the
  // textures, register the meshes.
  TextureManager* textures = TextureManager::getInstance();
  for (const ModelRecord& rec : records) {
    DrawableList list;
    for (const DrawableRecord& dr : rec.drawables) {
      auto d = std::make_shared<Drawable>();
      d->setMeshName(dr.meshName);
      d->setTexName(dr.texName, 0);
      textures->load(folder + dr.texName, dr.texName);
      Transform t;
      t.setTranslation(Vector3(dr.t[0], dr.t[1], dr.t[2]));
      t.setRotation(Quaternion(dr.r[0], dr.r[1], dr.r[2], dr.r[3]));
      d->getTransform() = t;
      list.push_back(d);
    }
    models_.emplace_back(rec.file, std::move(list));
  }
  MeshManager* meshes = MeshManager::getInstance();
  for (std::unique_ptr<DeformableGeometry>& mesh : blocks) meshes->registerMesh(mesh.release());
  loaded_ = true;
  return true;
}

DrawableList BinaryModelBatchLoader::loadModel(const std::string& file, const std::string&) {
  for (const auto& model : models_)
    if (model.first == file) return model.second;
  return DrawableList();
}

}  // namespace Grael
