// Phoneme dictionaries (".dic"), read from a file.
// Seeds: data/**/*.dic
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "face/PhonemeDictionary.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  PhonemeDictionary dictionary;
  const std::string name = dictionary.load(fuzz::writeFile("m.dic", data, size));
  dictionary.getAliases(name);
  return 0;
}
