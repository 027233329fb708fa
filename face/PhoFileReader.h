#pragma once
// Phoneme timing files (".pho"): white-space-separated pairs of a phoneme symbol
// and the time, in seconds from the start of the utterance, at which that
// phoneme ends. Each phoneme starts where the previous one ended, the first at 0.

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "platform/DataFile.h"

// One phoneme as the reader yields it: its symbol and its length in whole milliseconds.
struct PhonemeDuration {
  std::string phoneme;
  std::uint32_t durationMs = 0;

  bool operator==(const PhonemeDuration& o) const { return phoneme == o.phoneme && durationMs == o.durationMs; }
};

// One pair as the file holds it: the symbol and the end time in seconds.
struct PhonemeEnd {
  std::string phoneme;
  float endSeconds = 0.0f;
};

class PhoFileReader {
 public:
  // The largest phoneme file, and the longest token of one.
  static constexpr std::uint64_t kMaxFileBytes = 16u << 20;
  static constexpr std::size_t kMaxWordLength = platform::kMaxWordLength;
  // The most phonemes a track keeps: over two hours of speech.
  static constexpr std::size_t kMaxPhonemes = 100000;

  // The pairs as written, in file order, to the end of the input, to the
  // first end time that is not a number, or to a symbol longer than
  // kMaxWordLength.
  static std::vector<PhonemeEnd> readEnds(std::istream& in);

  // Reads the pairs to the end of the input or to the first end time that is
  // not a number. A pair that does not end after the previous one is dropped
  // (and becomes the new reference point). Durations are differences of the
  // end times in whole milliseconds, so for pairs in time order they add up to
  // `lastEndMs()`. The phonemes after the first kMaxPhonemes are skipped, with
  // a line on the error stream; the last end is still the last pair's.
  std::vector<PhonemeDuration> read(std::istream& in);

  // `read` of a file; a file that does not open gives an empty list and
  // lastEnd 0. Only a regular file of at most kMaxFileBytes is read
  // (platform/DataFile.h); one that is there but refused is reported on the
  // error stream with its name and the reason.
  std::vector<PhonemeDuration> load(const std::string& fileName);

  // The end time, in whole milliseconds, of the last pair read, truncated and
  // held to the range of a 32-bit int (NaN as 0).
  std::int32_t lastEndMs() const { return toMs(lastEnd); }

  // Seconds to whole milliseconds, truncated toward zero and held to the range
  // of a 32-bit int (NaN as 0).
  static std::int32_t toMs(float seconds);

  // The end time in seconds of the last pair read (0 before any).
  float lastEnd = 0.0f;
};
