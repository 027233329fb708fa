// Windows bitmaps, read by the platform's DIB reader.
// Seeds: tests/**/*.bmp content/Faces/ivola/*.bmp
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.h"
#include "platform/BmpReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzz::writeFile("m.bmp", data, size);
  platform::DibImage image;
  if (platform::loadDibImage(path, image)) std::free(image.pixels);
  return 0;
}
