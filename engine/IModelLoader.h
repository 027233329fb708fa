#pragma once
// A reader of one kind of model file.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/DataFile.h"

namespace Grael {

// The largest model file a loader reads (platform/DataFile.h: only regular
// files are read at all).
constexpr std::uint64_t kMaxModelFileBytes = 1ull << 30;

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

 protected:
  // Whether the stream opened; when it did not, why is kept unless there was
  // no such file.
  bool opened(const platform::DataFileStream& stream) {
    if (!stream.isOpen() && !stream.missing()) readErrors_.push_back(stream.error());
    return stream.isOpen();
  }

  std::vector<std::string> readErrors_;
};

}  // namespace Grael
