#pragma once
// Binary model batch files: every model of a face in one file, its drawables
// (mesh name, texture name, placement) followed by the mesh block of every
// drawable. A loaded batch serves model loads from memory.

#include <string>
#include <utility>
#include <vector>

#include "engine/IModelLoader.h"

namespace Grael {

class BinaryModelBatchLoader : public IModelLoader {
 public:
  // Reads folder + batch file. A file that cannot be read whole, whose
  // counts or lengths run past its end, or with a model of more drawables
  // than a model file may make (kMaxModelMeshes), loads nothing: no mesh or
  // texture is registered from it and the result is false. Only a regular
  // file of at most kMaxModelFileBytes is read (platform/DataFile.h); why
  // another is refused is kept in readErrors().
  bool loadBatch(const std::string& file, const std::string& folder);

  // The drawables read for the model named `file` (shared, not copied), or an
  // empty list. The folder is not used.
  DrawableList loadModel(const std::string& file, const std::string& folder) override;

  bool isLoaded() const { return loaded_; }
  const std::vector<std::pair<std::string, DrawableList>>& models() const { return models_; }

 private:
  bool loaded_ = false;
  std::vector<std::pair<std::string, DrawableList>> models_;
};

}  // namespace Grael
