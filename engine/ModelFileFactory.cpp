/*
 * Keeps a process-wide list of loaded models, the read errors of the last load and an optional
 * batch loader, each as a function-local static. loadModel uses the batch loader when one is held
 * and loaded; otherwise it uses the loader that chooseLoader picks, and it records any non-empty
 * result. unloadModel and unloadAll drop each record's meshes from the mesh manager along with the
 * record. saveBatch writes a little-endian file: the model count, then for each model its file
 * name and drawables (mesh name, first texture name, translation, rotation quaternion), then every
 * mesh block in that same order.
 */
#include "engine/ModelFileFactory.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "engine/BinaryModelBatchLoader.h"
#include "engine/DeformableGeometry.h"
#include "engine/Drawable.h"
#include "engine/MeshManager.h"
#include "engine/OBJLoader.h"
#include "engine/TokenReader.h"
#include "engine/VRML1Loader.h"
#include "engine/VRML97Loader.h"
#include "platform/DataFile.h"

namespace ModelFileFactory {

namespace {

std::vector<MeshInfo>& models() {
  static std::vector<MeshInfo> list;
  return list;
}

// Why files of the last load could not be read.
std::vector<std::string>& readErrors() {
  static std::vector<std::string> errors;
  return errors;
}

std::unique_ptr<Grael::BinaryModelBatchLoader>& batch() {
  static std::unique_ptr<Grael::BinaryModelBatchLoader> loader;
  return loader;
}

// Text after the last dot, case kept: "a.b.OBJ" gives "OBJ", which chooseLoader does not accept,
// and a name without a dot gives an empty string.
std::string extensionOf(const std::string& file) {
  const std::size_t dot = file.rfind('.');
  return dot == std::string::npos ? std::string() : file.substr(dot + 1);
}

// The loader for a file, chosen by its extension and, for VRML, by its first tokens.
std::unique_ptr<Grael::IModelLoader> chooseLoader(const std::string& ext, const std::string& path) {
  if (ext == "obj") return std::make_unique<Grael::OBJLoader>();
  if (ext != "wrl" && ext != "WRL") return nullptr;
  // The stream is opened only to read the header; passing readErrors() to opened() lets a file
  // that cannot be opened leave its reason in the last-load errors.
  platform::DataFileStream stream(path, Grael::kMaxModelFileBytes);
  if (!Grael::IModelLoader::opened(stream, readErrors())) return nullptr;
  Grael::TokenReader in(stream);
  std::string first, second;
  in.token(first);
  in.token(second);
  // Both tokens are read before the check. A second token other than "V1.0", or none at all, picks
  // VRML97.
  if (first != "#VRML") return nullptr;
  if (second == "V1.0") return std::make_unique<Grael::VRML1Loader>();
  return std::make_unique<Grael::VRML97Loader>();
}

// Least significant byte first, whatever the host byte order: 0x01020304 is written as 04 03 02
// 01.
void put32(std::FILE* f, std::uint32_t v) {
  const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                              static_cast<unsigned char>(v >> 16),
                              static_cast<unsigned char>(v >> 24)};
  std::fwrite(b, 1, 4, f);
}

// The float's bit pattern, copied with memcpy and written through put32.
void putFloat(std::FILE* f, float v) {
  std::uint32_t u;
  std::memcpy(&u, &v, 4);
  put32(f, u);
}

// Length-prefixed, with no terminator: "ab" is written as 02 00 00 00 'a' 'b', and an empty string
// is just four zero bytes.
void putString(std::FILE* f, const std::string& s) {
  put32(f, static_cast<std::uint32_t>(s.size()));
  if (!s.empty()) std::fwrite(s.data(), 1, s.size(), f);
}

}  // namespace

Grael::DrawableList loadModel(const std::string& file, const std::string& folder) {
  const std::string ext = extensionOf(file);
  Grael::DrawableList result;
  // Cleared first so that the errors describe only this call. When no loader is chosen, the errors
  // that chooseLoader left are kept; otherwise they are replaced by the loader's own.
  readErrors().clear();
  // A loaded batch takes every request, whatever the extension, and adds nothing to the cleared
  // error list.
  if (batch() && batch()->isLoaded()) {
    result = batch()->loadModel(file, folder);
  } else {
    std::unique_ptr<Grael::IModelLoader> loader = chooseLoader(ext, folder + file);
    if (!loader) return result;
    result = loader->loadModel(file, folder);
    readErrors() = loader->readErrors();
  }
  // Empty results are not recorded. A file loaded twice gets two records with the same name, and
  // lookups by name find the first one.
  if (!result.empty()) {
    MeshInfo info;
    info.file = file;
    info.format = ext;
    info.drawables = result;
    models().push_back(std::move(info));
  }
  return result;
}

MeshInfo unloadModel(const std::string& file) {
  std::vector<MeshInfo>& list = models();
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->file != file) continue;
    // Copied before erase, because erase invalidates the iterator.
    MeshInfo info = *it;
    Grael::MeshManager* meshes = Grael::MeshManager::getInstance();
    for (const auto& d : info.drawables) meshes->removeMesh(d->getMeshName());
    list.erase(it);
    return info;
  }
  return MeshInfo();
}

// Each pass removes the front record, so the loop runs once per record.
void unloadAll() {
  while (!models().empty()) unloadModel(models().front().file);
}

MeshInfo* findModel(const std::string& file) {
  for (MeshInfo& info : models())
    if (info.file == file) return &info;
  return nullptr;
}

MeshInfo* findModelByMesh(const std::string& meshName) {
  for (MeshInfo& info : models())
    for (const auto& d : info.drawables)
      if (d->getMeshName() == meshName) return &info;
  return nullptr;
}

const std::vector<MeshInfo>& loadedModels() { return models(); }

const std::vector<std::string>& lastReadErrors() { return readErrors(); }

// The old loader is destroyed before the new one reads. On a false result the new one is still
// held, and loadModel uses it only when isLoaded() is true.
bool initBatch(const std::string& file, const std::string& folder) {
  batch() = std::make_unique<Grael::BinaryModelBatchLoader>();
  return batch()->loadBatch(file, folder);
}

void releaseBatch() { batch().reset(); }

Grael::BinaryModelBatchLoader* batchLoader() { return batch().get(); }

bool saveBatch(const std::string& file) {
  Grael::MeshManager* meshes = Grael::MeshManager::getInstance();
  // Every drawable needs its mesh block: refuse before anything is written.
  std::vector<Grael::DeformableGeometry*> blocks;
  // Blocks are gathered in the same model-then-drawable order as the header entries below, so the
  // two sequences line up.
  for (const MeshInfo& info : models()) {
    for (const auto& d : info.drawables) {
      Grael::DeformableGeometry* mesh = meshes->getMesh(d->getMeshName());
      if (!mesh) return false;
      blocks.push_back(mesh);
    }
  }

  // Opened only after every mesh is found, so a missing mesh never truncates an existing file.
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) return false;
  put32(f, static_cast<std::uint32_t>(models().size()));
  for (const MeshInfo& info : models()) {
    putString(f, info.file);
    put32(f, static_cast<std::uint32_t>(info.drawables.size()));
    for (const auto& d : info.drawables) {
      putString(f, d->getMeshName());
      putString(f, d->getTexName(0));
      const Grael::Transform& t = d->getTransform();
      const Grael::Vector3 tr = t.getTranslation();
      const Grael::Quaternion r = t.getRotation();
      putFloat(f, tr.x);
      putFloat(f, tr.y);
      putFloat(f, tr.z);
      putFloat(f, r.x);
      putFloat(f, r.y);
      putFloat(f, r.z);
      putFloat(f, r.w);
    }
  }
  for (Grael::DeformableGeometry* mesh : blocks) mesh->writeBinary(f);
  // ferror is read before fclose, since the stream cannot be queried after it is closed; on either
  // failure the partial file is removed.
  const bool ok = !std::ferror(f);
  if (std::fclose(f) != 0 || !ok) {
    std::remove(file.c_str());
    return false;
  }
  return true;
}

}  // namespace ModelFileFactory
