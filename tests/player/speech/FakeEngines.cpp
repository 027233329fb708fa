#include "tests/player/speech/FakeEngines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <locale>

#include "platform/SpeechApi.h"
#include "platform/WaveFileWriter.h"

FakeEngine::FakeEngine(std::string p, std::string i, bool s, Writes w, std::uint32_t r)
    : path(std::move(p)), ini(std::move(i)), sapi(s), writes(w), rate(r) {
  // createVisitor reads sapi, which the initializer list has already set.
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
  // 100 ms per character: "hello" lasts 500 ms.
  durationMs = static_cast<std::uint32_t>(text.size() * 100);
  marks.clear();
  pastLimit = false;
  // Past the limit, nothing is written and the cleared marks are returned, with durationMs 0 and
  // pastLimit set.
  if (durationMs > platform::sapi::maxSpeakMs()) {
    durationMs = 0;
    pastLimit = true;
    return marks;
  }
  marks.emplace(outputName + "m1", 250.0f);
  if (writes == Writes::Nothing) return marks;
  const bool leadIn = writes == Writes::LeadInAndSound;
  const bool high = rate == 16000;
  // 8000 Hz gives 8 samples per ms, so 500 ms makes 4000 samples; 16000 Hz gives 16 per ms.
  const std::uint32_t perMs = rate / 1000;
  std::vector<std::int16_t> samples(durationMs * perMs, high ? kSound16k : kSound);
  if (leadIn) std::fill(samples.begin(), samples.begin() + kLeadInMs * perMs, std::int16_t{0});
  const std::vector<unsigned char> bytes = platform::pcm16Bytes(samples.data(), samples.size());
  platform::WaveFileWriter wav;
  wav.open(outputName + ".wav", rate, 1, 16);
  wav.write(bytes.data(), bytes.size());
  wav.close();
  std::ofstream pho(outputName + ".pho");
  // The classic locale makes the times print with a dot, as in 0.02.
  pho.imbue(std::locale::classic());
  if (leadIn)
    pho << "pau " << kLeadInMs / 1000.0 << (high ? "\ne " : "\na ") << (durationMs - 10) / 1000.0 << "\npau "
        << durationMs / 1000.0 << "\n";
  else
    pho << "a " << durationMs / 1000.0 << "\n";
  return marks;
}

namespace {

class FakeMaker : public TTSEngineMaker {
 public:
  FakeMaker(const char* name, bool sapi, FakeEngine::Writes writes, std::uint32_t rate = 8000)
      : TTSEngineMaker(name), sapi_(sapi), writes_(writes), rate_(rate) {}
  ITTSEngine* makeEngine(const std::string& path, const std::string& ini) override {
    return new FakeEngine(path, ini, sapi_, writes_, rate_);
  }

 private:
  bool sapi_;
  FakeEngine::Writes writes_;
  std::uint32_t rate_;
};

using Writes = FakeEngine::Writes;
FakeMaker plainMaker("test-plain", false, Writes::Sound);
FakeMaker sapiMaker("test-sapi", true, Writes::Sound);
FakeMaker silentMaker("test-silent", false, Writes::Nothing);
FakeMaker speakingMaker("test-speaking", false, Writes::LeadInAndSound);
FakeMaker speaking16kMaker("test-speaking-16k", false, Writes::LeadInAndSound, 16000);

}  // namespace

// Options are read in pairs; -t writes the labels to the lab_filename given by --sets, so --sets
// must come before -t.
const char* const kStandInItFlite =
    "#!/bin/sh\n"
    "while [ $# -gt 0 ]; do\n"
    "  case \"$1\" in\n"
    "    -o) wav=$2;;\n"
    "    --sets) case \"$2\" in lab_filename=*) pho=${2#lab_filename=};; esac;;\n"
    "    -t) printf 'pau 0.5\\na 3.4\\n' > \"$pho\"; if [ -f made.wav ]; then cp made.wav \"$wav\"; fi;;\n"
    "  esac\n"
    "  shift 2\n"
    "done\n";

void writeMadeWave(unsigned ms) {
  // 8 samples per ms at 8 kHz; 0 ms gives no samples.
  const std::vector<std::int16_t> samples(8u * ms, 100);
  const std::vector<unsigned char> bytes = platform::pcm16Bytes(samples.data(), samples.size());
  platform::WaveFileWriter wav;
  ASSERT_TRUE(wav.open("made.wav", 8000, 1, 16));
  ASSERT_TRUE(wav.write(bytes.data(), bytes.size()));
  ASSERT_TRUE(wav.close());
}
