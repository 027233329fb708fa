#pragma once
// Speech engines for tests, registered under test names ("test-plain" with a
// plain visitor, "test-sapi" with the speech-API visitor). Each synthesize is
// recorded, lasts 100 ms per character and marks "<base>m1" at 250 ms. They
// write no files, but for "test-speaking" (a plain visitor), whose speech is
// kLeadInMs of zero samples and then a constant sample, at 8 kHz, with the
// phonemes "pau" (the lead-in), "a" to 10 ms before the end, and "pau"; and
// "test-speaking-16k", the same at 16 kHz with the sample kSound16k and the
// phoneme "e" instead of "a". The speaking engines make no speech longer than
// platform::sapi::maxSpeakMs(): such a text writes nothing and sets pastLimit.

#include <cstdint>
#include <string>
#include <vector>

#include "player/speech/TTSEngineMaker.h"

class FakeEngine : public ITTSEngine {
 public:
  struct Call {
    std::string text;
    std::string outputName;
  };

  static constexpr std::uint32_t kLeadInMs = 20;
  static constexpr std::int16_t kSound = 1000;
  static constexpr std::int16_t kSound16k = 2000;

  FakeEngine(std::string path, std::string ini, bool sapi, bool speaks = false, std::uint32_t rate = 8000);
  void createVisitor() override;
  MarkTimeMap synthesize(const std::string& text, const std::string& outputName) override;

  std::string path;
  std::string ini;
  bool sapi;
  bool speaks;
  std::uint32_t rate;
  std::vector<Call> calls;
};
