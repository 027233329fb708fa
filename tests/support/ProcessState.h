#pragma once
// Header-only helpers for the programs that drive the engine outside the test
// executables as well (benchmarks, fuzz targets): the reset of the engine's
// process-wide state and one scratch folder per process.

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "engine/MeshManager.h"
#include "engine/ModelFileFactory.h"
#include "engine/TextureManager.h"

namespace testsupport {

// Releases the batch file and empties the model list, the mesh registry and
// the textures (the GL context must be current when textures were loaded).
inline void resetEngine() {
  ModelFileFactory::releaseBatch();
  ModelFileFactory::unloadAll();
  Grael::MeshManager::getInstance()->removeAll();
  Grael::TextureManager::getInstance()->destroyAll();
}

namespace detail {
inline std::string& processFolderPath() {
  static std::string path;
  return path;
}
inline void removeProcessFolder() {
  std::error_code ignored;
  if (!processFolderPath().empty()) std::filesystem::remove_all(processFolderPath(), ignored);
}
}  // namespace detail

// The scratch folder of this process, "<base>/<prefix>-XXXXXX/" made on the
// first call and removed at exit. Aborts when it cannot be made.
inline const std::string& processFolder(const std::filesystem::path& base, const std::string& prefix) {
  std::string& path = detail::processFolderPath();
  if (path.empty()) {
    std::string pattern = (base / (prefix + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) {
      std::perror(("mkdtemp " + pattern).c_str());
      std::abort();
    }
    path = pattern + "/";
    std::atexit(detail::removeProcessFolder);
  }
  return path;
}

}  // namespace testsupport
