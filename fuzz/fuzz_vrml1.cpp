// VRML 1.0 files, read by the VRML 1.0 loader.
// Seeds: tests/**/*.wrl content/Faces/ivola-vrml1/rest.wrl
// Dictionary: vrml.dict
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "engine/VRML1Loader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::writeFile("m.wrl", data, size);
  Grael::VRML1Loader().loadModel("m.wrl", fuzz::folder());
  fuzz::resetEngine();
  return 0;
}
