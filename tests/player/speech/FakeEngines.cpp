#include "tests/player/speech/FakeEngines.h"

#include <algorithm>
#include <fstream>
#include <locale>

#include "platform/SpeechApi.h"
#include "platform/WaveFileWriter.h"

FakeEngine::FakeEngine(std::string p, std::string i, bool s, bool w, std::uint32_t r)
    : path(std::move(p)), ini(std::move(i)), sapi(s), speaks(w), rate(r) {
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
  pastLimit = false;
  if (speaks && durationMs > platform::sapi::maxSpeakMs()) {
    durationMs = 0;
    pastLimit = true;
    return marks;
  }
  marks.emplace(outputName + "m1", 250.0f);
  if (speaks) {
    const bool high = rate == 16000;
    const std::uint32_t perMs = rate / 1000;
    std::vector<std::int16_t> samples(durationMs * perMs, high ? kSound16k : kSound);
    std::fill(samples.begin(), samples.begin() + kLeadInMs * perMs, std::int16_t{0});
    const std::vector<unsigned char> bytes = platform::pcm16Bytes(samples.data(), samples.size());
    platform::WaveFileWriter wav;
    wav.open(outputName + ".wav", rate, 1, 16);
    wav.write(bytes.data(), bytes.size());
    wav.close();
    std::ofstream pho(outputName + ".pho");
    pho.imbue(std::locale::classic());
    pho << "pau " << kLeadInMs / 1000.0 << (high ? "\ne " : "\na ") << (durationMs - 10) / 1000.0 << "\npau "
        << durationMs / 1000.0 << "\n";
  }
  return marks;
}

namespace {

class FakeMaker : public TTSEngineMaker {
 public:
  FakeMaker(const char* name, bool sapi, bool speaks, std::uint32_t rate = 8000)
      : TTSEngineMaker(name), sapi_(sapi), speaks_(speaks), rate_(rate) {}
  ITTSEngine* makeEngine(const std::string& path, const std::string& ini) override {
    return new FakeEngine(path, ini, sapi_, speaks_, rate_);
  }

 private:
  bool sapi_;
  bool speaks_;
  std::uint32_t rate_;
};

FakeMaker plainMaker("test-plain", false, false);
FakeMaker sapiMaker("test-sapi", true, false);
FakeMaker speakingMaker("test-speaking", false, true);
FakeMaker speaking16kMaker("test-speaking-16k", false, true, 16000);

}  // namespace
