#include "tests/player/speech/FakeEngines.h"

FakeEngine::FakeEngine(std::string p, std::string i, bool s) : path(std::move(p)), ini(std::move(i)), sapi(s) {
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
  return marks;
}

namespace {

class FakeMaker : public TTSEngineMaker {
 public:
  FakeMaker(const char* name, bool sapi) : TTSEngineMaker(name), sapi_(sapi) {}
  ITTSEngine* makeEngine(const std::string& path, const std::string& ini) override {
    return new FakeEngine(path, ini, sapi_);
  }

 private:
  bool sapi_;
};

FakeMaker plainMaker("test-plain", false);
FakeMaker sapiMaker("test-sapi", true);

}  // namespace
