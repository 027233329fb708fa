// SMIL-Agent scripts, run through the "SMIL-Agent" processor of a
// script-processor list as the player runs them, with a speech engine of
// this program's own under the name "fuzz-speech" for every language: it
// synthesises nothing and takes 80 ms a character. The outputs go to a
// working folder of their own, emptied after each script except for the
// recorded speech "rec.wav" a script may name.
// Seeds: data/home/*.smil
// Dictionary: fuzz_smil.dict
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "FuzzSupport.h"
#include "platform/WaveFileWriter.h"
#include "player/script/IScriptProcessor.h"
#include "player/speech/TTSEngineMaker.h"

namespace {

class SilentEngine : public ITTSEngine {
 public:
  explicit SilentEngine(bool sapi) : sapi_(sapi) { createVisitor(); }
  void createVisitor() override {
    if (sapi_)
      visitor = std::make_unique<VisitorSAPISpeech>();
    else
      visitor = std::make_unique<VisitorSpeech>();
  }
  MarkTimeMap synthesize(const std::string& text, const std::string& outputName) override {
    durationMs = static_cast<std::uint32_t>(text.size() * 80);
    marks.clear();
    marks.emplace(outputName + "m1", durationMs / 2.0f);
    return marks;
  }

 private:
  bool sapi_;
};

class SilentMaker : public TTSEngineMaker {
 public:
  SilentMaker() : TTSEngineMaker("fuzz-speech") {}
  // The ini names the visitor: "sapi" for the speech-API markup.
  ITTSEngine* makeEngine(const std::string&, const std::string& ini) override { return new SilentEngine(ini == "sapi"); }
};

SilentMaker silentMaker;

const char* const kList =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<scriptProcessors>\n"
    "  <scripter name=\"SMIL-Agent\" type=\"SMIL\" lang=\"en\">\n"
    "    <output filename=\"speech.anim\"/>\n"
    "    <output filename=\"speech.wav\"/>\n"
    "    <TTSEngine lang=\"en\" engine=\"fuzz-speech\" path=\"\" ini=\"sapi\"/>\n"
    "    <TTSEngine lang=\"it\" engine=\"fuzz-speech\" path=\"./bin/\" ini=\"\"/>\n"
    "    <TTSEngine lang=\"\" engine=\"fuzz-speech\" path=\"\" ini=\"sapi\"/>\n"
    "  </scripter>\n"
    "</scriptProcessors>\n";

const std::filesystem::path& work() {
  static const std::filesystem::path folder = [] {
    const std::filesystem::path f = fuzz::workIn("smil");
    platform::WaveFileWriter rec;
    const char silence[1600] = {};
    if (!rec.open("rec.wav", 8000, 1, 16) || !rec.write(silence, sizeof silence) || !rec.close()) std::abort();
    return f;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::useXerces();
  const std::filesystem::path& folder = work();
  fuzz::smilProcessor(kList).process(fuzz::text(data, size), "");

  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
    if (entry.path().filename() != "rec.wav") std::filesystem::remove_all(entry.path(), ignored);
  return 0;
}
