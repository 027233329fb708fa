#pragma once
// Speech engines for tests, registered under test names ("test-plain" with a
// plain visitor, "test-sapi" with the speech-API visitor). Each synthesize is
// recorded, lasts 100 ms per character and marks "<base>m1" at 250 ms. They
// write no files, but for "test-speaking" (a plain visitor), whose speech is
// kLeadInMs of zero samples and then a constant sample, at 8 kHz, with the
// phonemes "pau" (the lead-in), "a" to 10 ms before the end, and "pau".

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

  FakeEngine(std::string path, std::string ini, bool sapi, bool speaks = false);
  void createVisitor() override;
  MarkTimeMap synthesize(const std::string& text, const std::string& outputName) override;

  std::string path;
  std::string ini;
  bool sapi;
  bool speaks;
  std::vector<Call> calls;
};
