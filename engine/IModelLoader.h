#pragma once
// A reader of one kind of model file.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/DataFile.h"

namespace Grael {

// The largest model file a loader reads (platform/DataFile.h: only regular
// files are read at all).
constexpr std::uint64_t kMaxModelFileBytes = 1ull << 30;
// The most meshes, and the most drawables, that one model file may make.
constexpr std::size_t kMaxModelMeshes = 4096;
// The most texture names under which one model file may load textures.
constexpr std::size_t kMaxModelTextures = 4096;
// The most vertices, texture points and normals that the meshes of one model
// file may hold, summed over its meshes.
constexpr std::uint64_t kMaxModelPoints = 1ull << 22;

class Drawable;

using DrawableList = std::vector<std::shared_ptr<Drawable>>;

class IModelLoader {
 public:
  virtual ~IModelLoader() = default;
  // Loads folder + file: registers every mesh it builds under the mesh name its
  // drawable carries, loads its textures, and returns the drawables (empty when
  // it loads nothing). The folder is prefixed as it stands.
  virtual DrawableList loadModel(const std::string& file, const std::string& folder) = 0;

  // Why files that are there could not be read in the last load, each as
  // "cannot read <file>: <reason>" (platform/DataFile.h): the model file
  // itself, or a file that it names. A file that is not there is none of them.
  const std::vector<std::string>& readErrors() const { return readErrors_; }

  // Whether the stream opened; when it did not, why is added to `errors`
  // unless there was no such file.
  static bool opened(const platform::DataFileStream& stream, std::vector<std::string>& errors) {
    if (!stream.isOpen() && !stream.missing()) errors.push_back(stream.error());
    return stream.isOpen();
  }

 protected:
  // The same, kept in readErrors().
  bool opened(const platform::DataFileStream& stream) { return opened(stream, readErrors_); }

  std::vector<std::string> readErrors_;
};

}  // namespace Grael
