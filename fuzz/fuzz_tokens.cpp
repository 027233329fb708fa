// The token reader of the text model loaders against the standard stream
// extraction it must match: the input is a list of reads (one byte each: a
// float, an int or a word), a NUL byte and the text they read. Every read
// must give the same success, value, stream state and position.
// Seeds: tests/**/*.wrl
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <locale>
#include <sstream>

#include "FuzzSupport.h"
#include "engine/TokenReader.h"

namespace {

const fuzz::Expect expect("token reader differs from the stream");

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = fuzz::split(data, size, 2);
  const std::string& reads = parts[0].empty() ? std::string(1, '\0') : parts[0];
  std::istringstream ours(parts[1]), theirs(parts[1]);
  theirs.imbue(std::locale::classic());
  Grael::TokenReader reader(ours);
  for (std::size_t i = 0; i < 4 * parts[1].size() + 4; ++i) {
    bool a = false, b = false;
    switch (static_cast<unsigned char>(reads[i % reads.size()]) % 3) {
      case 0: {
        float x = 1.5f, y = 1.5f;
        a = reader.number(x);
        b = static_cast<bool>(theirs >> y);
        expect(std::memcmp(&x, &y, sizeof x) == 0, "float value");
        break;
      }
      case 1: {
        int x = 7, y = 7;
        a = reader.integer(x);
        b = static_cast<bool>(theirs >> y);
        expect(x == y, "int value");
        break;
      }
      default: {
        std::string x = "-", y = "-";
        a = reader.token(x);
        b = static_cast<bool>(theirs >> y);
        expect(x == y, "word");
        break;
      }
    }
    expect(a == b, "success");
    expect(ours.rdstate() == theirs.rdstate(), "stream state");
    if (!a) break;
    expect(ours.tellg() == theirs.tellg(), "position");
  }
  return 0;
}
