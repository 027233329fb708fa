// Face definition (FDP) files, read from a stream.
// Seeds: tests/**/*.fdp content/Faces/ivola/ivola.fdp
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>

#include "FuzzSupport.h"
#include "face/FDP.h"
#include "face/FDPLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::useXerces();
  std::istringstream in(fuzz::text(data, size));
  auto fdp = std::make_shared<Mirel::FDP>();
  FDPLoader loader;
  loader.loadFromStream(in, fdp);
  return 0;
}
