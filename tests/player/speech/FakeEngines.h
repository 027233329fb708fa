#pragma once
// Speech engines for tests, registered under test names ("test-plain" with a
// plain visitor, "test-sapi" with the speech-API visitor). They write no files:
// each synthesize is recorded, lasts 100 ms per character and marks "<base>m1"
// at 250 ms.

#include <string>
#include <vector>

#include "player/speech/TTSEngineMaker.h"

class FakeEngine : public ITTSEngine {
 public:
  struct Call {
    std::string text;
    std::string outputName;
  };

  FakeEngine(std::string path, std::string ini, bool sapi);
  void createVisitor() override;
  MarkTimeMap synthesize(const std::string& text, const std::string& outputName) override;

  std::string path;
  std::string ini;
  bool sapi;
  std::vector<Call> calls;
};
