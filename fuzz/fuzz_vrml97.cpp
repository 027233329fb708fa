// VRML97 files, read by the VRML97 loader.
// Seeds: tests/**/*.wrl content/Faces/ivola/*.wrl
// Dictionary: vrml.dict
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "engine/VRML97Loader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::writeFile("m.wrl", data, size);
  Grael::VRML97Loader().loadModel("m.wrl", fuzz::folder());
  fuzz::resetEngine();
  return 0;
}
