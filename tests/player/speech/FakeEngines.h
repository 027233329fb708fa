#pragma once
// Speech engines for tests, registered under test names ("test-plain" with a
// plain visitor, "test-sapi" with the speech-API visitor). Each synthesize is
// recorded, lasts 100 ms per character and marks "<base>m1" at 250 ms. Each
// writes its speech to <base>.wav and <base>.pho, 16-bit mono at 8 kHz: for
// "test-plain" and "test-sapi" the constant sample kSound throughout, with
// the one phoneme "a"; for "test-speaking" (a plain visitor) kLeadInMs of
// zero samples and then kSound, with the phonemes "pau" (the lead-in), "a" to
// 10 ms before the end, and "pau"; and for "test-speaking-16k" the same at
// 16 kHz with the sample kSound16k and the phoneme "e" instead of "a".
// "test-silent" (a plain visitor) writes nothing, as an engine that says it
// spoke and did not. None makes a speech longer than
// platform::sapi::maxSpeakMs(): such a text writes nothing and sets pastLimit.
//
// And a stand-in for the program it_flite.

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

  enum class Writes { Sound, LeadInAndSound, Nothing };

  FakeEngine(std::string path, std::string ini, bool sapi, Writes writes = Writes::Sound, std::uint32_t rate = 8000);
  void createVisitor() override;
  MarkTimeMap synthesize(const std::string& text, const std::string& outputName) override;

  std::string path;
  std::string ini;
  bool sapi;
  Writes writes;
  std::uint32_t rate;
  std::vector<Call> calls;
};

// A stand-in it_flite (a shell script) that exits with 0 having written, for
// each speech, the labels "pau 0.5" and "a 3.4" and, when its working folder
// holds a file made.wav, a copy of that as the speech's WAVE.
extern const char* const kStandInItFlite;
// made.wav for it: `ms` milliseconds of 8 kHz 16-bit mono (a header alone for 0).
void writeMadeWave(unsigned ms);
