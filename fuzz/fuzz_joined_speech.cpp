// SMIL-Agent scripts through the "SMIL-Agent" processor with speech engines
// of this program's own that write real audio and phoneme files, so that the
// whole text is joined from them and read back: "en" speaks at 8 kHz with the
// speech-API markup, "it" at 11,025 Hz with plain text. Each speaks 20 ms a
// character after a lead-in of silence, a sample pattern made of the text and
// a phoneme per word; a text holding "#w" gets a damaged WAVE file, one
// holding "#p" a damaged phoneme file. The input is a script, then after a
// NUL byte the recorded speech "rec.wav" it may name (a short valid one when
// that part is empty). The limit of a speech is lowered to a minute.
//
// Kept for every input: a script that fails leaves none of its files (but
// one that names no output at all); one that succeeds has its animation script,
// and the speech it names lasts as long as its phonemes and its "Viseme"
// line say (for the engines' own files), and no longer than the limit.
// Seeds: data/home/*.smil fuzz/corpus/fuzz_smil/*
// Dictionary: fuzz_smil.dict
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "face/PhoFileReader.h"
#include "platform/SpeechApi.h"
#include "platform/WaveFileWriter.h"
#include "player/script/IScriptProcessor.h"
#include "player/speech/TTSEngineMaker.h"
#include "player/speech/Wave.h"

namespace {

constexpr std::uint32_t kLimitMs = 60000;

class WritingEngine : public ITTSEngine {
 public:
  WritingEngine(bool sapi, std::uint32_t rate) : sapi_(sapi), rate_(rate) { createVisitor(); }
  void createVisitor() override {
    if (sapi_)
      visitor = std::make_unique<VisitorSAPISpeech>();
    else
      visitor = std::make_unique<VisitorSpeech>();
  }
  MarkTimeMap synthesize(const std::string& text, const std::string& base) override {
    marks.clear();
    pastLimit = false;
    durationMs = static_cast<std::uint32_t>(std::min<std::size_t>(text.size(), 10000000u) * 20u);
    if (durationMs > platform::sapi::maxSpeakMs()) {
      durationMs = 0;
      pastLimit = true;
      return marks;
    }
    const std::uint32_t leadMs = text.empty() ? 0 : static_cast<unsigned char>(text[0]) % 8 * 5;
    const std::size_t count = static_cast<std::size_t>(durationMs) * rate_ / 1000;
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i)
      samples[i] = i * 1000 < static_cast<std::size_t>(leadMs) * rate_
                       ? std::int16_t{0}
                       : static_cast<std::int16_t>(static_cast<unsigned char>(text[i % text.size()]) * 64 + 1);
    const std::vector<unsigned char> bytes = platform::pcm16Bytes(samples.data(), samples.size());
    if (text.find("#w") != std::string::npos) {
      // A damaged file: the header cut, or the text as its bytes.
      std::ofstream(base + ".wav", std::ios::binary) << (text.size() % 2 ? text : std::string("RIFF\x10\0\0\0WAVEfmt ", 16));
    } else {
      platform::WaveFileWriter wav;
      if (!wav.open(base + ".wav", rate_, 1, 16) || !wav.write(bytes.data(), bytes.size()) || !wav.close()) {
        durationMs = 0;
        return marks;
      }
    }
    std::ofstream pho(base + ".pho", std::ios::binary);
    pho.imbue(std::locale::classic());
    if (text.find("#p") != std::string::npos) {
      pho << text;
    } else {
      // "pau" over the lead-in, a phoneme a word, "pau" to the end.
      pho << "pau " << leadMs / 1000.0 << "\n";
      std::istringstream words(text);
      std::vector<std::string> all;
      for (std::string w; words >> w && all.size() < 50;) all.push_back(w.substr(0, 1) == "<" ? "x" : w.substr(0, 1));
      const double step = all.empty() ? 0.0 : (durationMs - leadMs - 10.0) / all.size();
      for (std::size_t i = 0; i < all.size(); ++i) pho << all[i] << " " << (leadMs + step * (i + 1)) / 1000.0 << "\n";
      pho << "pau " << durationMs / 1000.0 << "\n";
    }
    marks.emplace(base + "m1", durationMs / 2.0f);
    return marks;
  }

 private:
  bool sapi_;
  std::uint32_t rate_;
};

class WritingMaker : public TTSEngineMaker {
 public:
  WritingMaker() : TTSEngineMaker("fuzz-writing") {}
  // The ini names the voice: "sapi" for the speech-API markup at 8 kHz, else plain text at 11,025 Hz.
  ITTSEngine* makeEngine(const std::string&, const std::string& ini) override {
    return ini == "sapi" ? new WritingEngine(true, 8000) : new WritingEngine(false, 11025);
  }
};

WritingMaker writingMaker;

const char* const kList =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<scriptProcessors>\n"
    "  <scripter name=\"SMIL-Agent\" type=\"SMIL\" lang=\"en\">\n"
    "    <output filename=\"speech.anim\"/>\n"
    "    <TTSEngine lang=\"en\" engine=\"fuzz-writing\" path=\"\" ini=\"sapi\"/>\n"
    "    <TTSEngine lang=\"it\" engine=\"fuzz-writing\" path=\"\" ini=\"\"/>\n"
    "    <TTSEngine lang=\"\" engine=\"fuzz-writing\" path=\"\" ini=\"sapi\"/>\n"
    "  </scripter>\n"
    "</scriptProcessors>\n";

const fuzz::Expect expect("joined speech");

const std::string& work() {
  static const std::string folder = [] {
    const std::string f = fuzz::workIn("joined");
    platform::sapi::setMaxSpeakMsForTesting(kLimitMs);
    return f;
  }();
  return folder;
}

void writeRecorded(const std::string& bytes) {
  if (!bytes.empty()) {
    std::ofstream("rec.wav", std::ios::binary) << bytes;
    return;
  }
  platform::WaveFileWriter rec;
  std::vector<std::int16_t> tone(1600);
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<std::int16_t>(i % 50 * 100);
  const std::vector<unsigned char> data = platform::pcm16Bytes(tone.data(), tone.size());
  if (!rec.open("rec.wav", 16000, 1, 16) || !rec.write(data.data(), data.size()) || !rec.close()) std::abort();
}

// The "Viseme" line's file and length, when the animation script has one.
bool visemeLine(const std::string& anim, std::string& file, long long& length) {
  std::ifstream in(anim);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string keyword;
    if (words >> keyword && keyword == "Viseme") return static_cast<bool>(words >> file >> length);
  }
  return false;
}

void checkSuccess(const std::string& base, bool honest) {
  expect(std::filesystem::exists(base + ".anim"), "a script that succeeds has its animation script");
  std::string pho;
  long long length = 0;
  if (!visemeLine(base + ".anim", pho, length)) return;
  expect(length >= 0 && length <= kLimitMs + 1000, "the speech lasts no longer than the limit");
  if (!honest || !std::filesystem::exists(base + ".wav")) return;
  PcmReader wav;
  std::string reason;
  expect(wav.open(base + ".wav", reason), "the speech written can be read");
  const double wavMs = wav.sampleRate() ? wav.frames() * 1000.0 / wav.sampleRate() : 0.0;
  PhoFileReader reader;
  reader.load(pho);
  expect(std::abs(reader.lastEndMs() - length) <= 1, "the phonemes end where the Viseme line says");
  expect(std::abs(wavMs - length) <= 2.0, "the speech lasts as long as its phonemes");
}

void checkFailure() {
  std::error_code ignored;
  // A script that names no output (".anim" written) fails, as it has always
  // done, with what it wrote.
  if (std::filesystem::exists(".anim", ignored)) return;
  for (const auto& entry : std::filesystem::directory_iterator(work(), ignored)) {
    const std::string name = entry.path().filename().string();
    expect(name == "rec.wav" || name.front() == '.', "a script that fails leaves none of its files");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::useXerces();
  const std::string& folder = work();
  const std::vector<std::string> parts = fuzz::split(data, size, 2);
  writeRecorded(parts[1]);
  IScriptProcessor& smil = fuzz::smilProcessor(kList);
  smil.outputs = {"speech.anim"};
  const bool honest = parts[0].find('#') == std::string::npos;
  if (smil.process(parts[0], "")) {
    checkSuccess(smil.outputs[0].substr(0, smil.outputs[0].size() - 5), honest);
  } else {
    checkFailure();
  }

  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
    std::filesystem::remove_all(entry.path(), ignored);
  return 0;
}
