#include "tests/player/speech/FakeEngines.h"

#include <algorithm>
#include <fstream>
#include <locale>

#include "platform/WaveFileWriter.h"

FakeEngine::FakeEngine(std::string p, std::string i, bool s, bool w)
    : path(std::move(p)), ini(std::move(i)), sapi(s), speaks(w) {
  createVisitor();
}

void FakeEngine::createVisitor() {
  if (sapi)
    visitor = std::make_unique<VisitorSAPISpeech>();
  else
    visitor = std::make_unique<VisitorSpeech>();
}

MarkTimeMap FakeEngine::synthesize(const std::string& text, const std::string& outputName) {
  calls.push_back({text, outputName});
  durationMs = static_cast<std::uint32_t>(text.size() * 100);
  marks.clear();
  marks.emplace(outputName + "m1", 250.0f);
  if (speaks) {
    std::vector<std::int16_t> samples(durationMs * 8, kSound);
    std::fill(samples.begin(), samples.begin() + kLeadInMs * 8, std::int16_t{0});
    const std::vector<unsigned char> bytes = platform::pcm16Bytes(samples.data(), samples.size());
    platform::WaveFileWriter wav;
    wav.open(outputName + ".wav", 8000, 1, 16);
    wav.write(bytes.data(), bytes.size());
    wav.close();
    std::ofstream pho(outputName + ".pho");
    pho.imbue(std::locale::classic());
    pho << "pau " << kLeadInMs / 1000.0 << "\na " << (durationMs - 10) / 1000.0 << "\npau " << durationMs / 1000.0
        << "\n";
  }
  return marks;
}

namespace {

class FakeMaker : public TTSEngineMaker {
 public:
  FakeMaker(const char* name, bool sapi, bool speaks) : TTSEngineMaker(name), sapi_(sapi), speaks_(speaks) {}
  ITTSEngine* makeEngine(const std::string& path, const std::string& ini) override {
    return new FakeEngine(path, ini, sapi_, speaks_);
  }

 private:
  bool sapi_;
  bool speaks_;
};

FakeMaker plainMaker("test-plain", false, false);
FakeMaker sapiMaker("test-sapi", true, false);
FakeMaker speakingMaker("test-speaking", false, true);

}  // namespace
