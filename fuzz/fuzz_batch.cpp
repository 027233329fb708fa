// Binary model batch files, read whole and then served model by model.
// Seeds: tests/**/*.bin content/Faces/ivola/ivola.dat
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "engine/BinaryModelBatchLoader.h"
#include "engine/Drawable.h"
#include "engine/MeshManager.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::writeFile("m.bin", data, size);
  {
    Grael::BinaryModelBatchLoader batch;
    if (batch.loadBatch("m.bin", fuzz::folder())) {
      for (const auto& model : batch.models())
        for (const auto& drawable : batch.loadModel(model.first, ""))
          Grael::MeshManager::getInstance()->getMesh(drawable->getMeshName());
    }
  }
  fuzz::resetEngine();
  return 0;
}
