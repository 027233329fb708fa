// MPEG-4 FAP text files, read whole and stepped to the end.
// Seeds: tests/**/*.fap content/Faps/*.fap
#include <cstddef>
#include <cstdint>
#include <sstream>

#include "FuzzSupport.h"
#include "face/FAPFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Mirel::FAPU fapu;
  fapu.ES0 = 2.0f;
  fapu.IRISD0 = 0.5f;
  fapu.ENS0 = 1.0f;
  fapu.MNS0 = 0.25f;
  fapu.MW0 = 3.0f;
  std::istringstream in(fuzz::text(data, size));
  Mirel::FAPFile file;
  if (file.open(in, fapu)) {
    for (file.rewind(); !file.current.empty() && !file.isEnd(); file.next()) {
    }
  }
  return 0;
}
