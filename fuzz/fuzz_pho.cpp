// Phoneme timing files (".pho"), read from a stream. Its seeds are its own
// (corpus/fuzz_pho/): what our it_flite and the speech-API engine write.
// Seeds:
#include <cstddef>
#include <cstdint>
#include <sstream>

#include "FuzzSupport.h"
#include "face/PhoFileReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(fuzz::text(data, size));
  PhoFileReader reader;
  reader.read(in);
  reader.lastEndMs();
  return 0;
}
