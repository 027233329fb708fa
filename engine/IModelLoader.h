#pragma once
// A reader of one kind of model file.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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
};

}  // namespace Grael
