// TGA texture files, read by the engine's texture file reader.
// Seeds: tests/**/*.tga content/Faces/ivola/*.tga
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "engine/TextureFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzz::writeFile("m.tga", data, size);
  Grael::TgaFile().load(path);
  return 0;
}
