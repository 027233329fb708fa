#include "face/PhoFileReader.h"

#include <iostream>
#include <limits>

#include "engine/TokenReader.h"
#include "platform/CNumbers.h"

std::int32_t PhoFileReader::toMs(float seconds) {
  return static_cast<std::int32_t>(platform::truncateClamped(static_cast<double>(seconds) * 1000.0,
                                                             std::numeric_limits<std::int32_t>::min(),
                                                             std::numeric_limits<std::int32_t>::max()));
}

namespace {

// Hands each pair as written to `take`, to the end of the input, to the first
// end time that is not a number, or to a symbol longer than the bound.
template <typename Take>
void eachPair(std::istream& in, Take take) {
  Grael::TokenReader reader(in);
  reader.boundTokens(PhoFileReader::kMaxWordLength);
  PhonemeEnd pair;
  while (reader.token(pair.phoneme) && reader.number(pair.endSeconds)) take(pair);
}

}  // namespace

std::vector<PhonemeEnd> PhoFileReader::readEnds(std::istream& in) {
  std::vector<PhonemeEnd> pairs;
  eachPair(in, [&](const PhonemeEnd& pair) { pairs.push_back(pair); });
  return pairs;
}

std::vector<PhonemeDuration> PhoFileReader::read(std::istream& in) {
  lastEnd = 0.0f;
  float previous = 0.0f;
  std::vector<PhonemeDuration> result;
  bool said = false;
  eachPair(in, [&](const PhonemeEnd& pair) {
    lastEnd = pair.endSeconds;
    const float d = lastEnd - previous;
    if (d > 1e-6f) {
      if (result.size() < kMaxPhonemes) {
        // The difference of the two ends in whole milliseconds, never the
        // truncated gap: truncating every gap would lose up to 1 ms per phoneme.
        const std::int64_t ms = static_cast<std::int64_t>(toMs(lastEnd)) - toMs(previous);
        result.push_back({pair.phoneme, static_cast<std::uint32_t>(ms < 0 ? 0 : ms)});
      } else if (!said) {
        std::cerr << "PhoFileReader: phonemes after the first " << kMaxPhonemes << "; skipped" << std::endl;
        said = true;
      }
    }
    previous = lastEnd;
  });
  return result;
}

std::vector<PhonemeDuration> PhoFileReader::load(const std::string& fileName) {
  platform::DataFileStream in(fileName, kMaxFileBytes);
  if (!in.isOpen()) {
    if (!in.missing()) std::cerr << "PhoFileReader: " << in.error() << std::endl;
    lastEnd = 0.0f;
    return {};
  }
  return read(in);
}
