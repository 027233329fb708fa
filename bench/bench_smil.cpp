// The SMIL-Agent processing of a script of twenty speeches, in English
// through the speech-API engine over espeak-ng, in Italian through our
// it_flite, and in the two in turn, as the sample script-processor list sets
// them up: the time it takes to make the speech, the phonemes and the
// animation script, over the seconds of speech it gives.
//
// The seconds of speech are the length of the speech made, read from its
// WAVE file and shown by a benchmark of their own ("SmilAgent/<name>/
// speech", named with the suffix of its manual time) whose every iteration
// counts as that long, so that the figure is a ratio of the run as every
// other one is.
//
// Scripts of 100 and 500 speeches (the same sentences over again) are set
// against espeak-ng's own program speaking the same texts into a WAVE file
// (`espeak-ng -v VOICE -w FILE -f TEXT`, one speech a line), started as the
// player starts it_flite: without a shell, through platform::runProgram, each
// run paying for its own start of espeak-ng. The voices are the player's: for
// English the voice the speech-API engine chooses by the sample settings
// (lang/sapi_en.ini), for Italian espeak-ng's Italian voice, which our
// it_flite speaks with; both at espeak-ng's default rate, which neither the
// player nor the command sets. For the mixed script the English lines are
// spoken by one run with the English voice and the Italian lines by another
// with the Italian voice, and the iteration lasts both. What the player does
// besides is all it does for a script: reading it, speaking each speech
// alone (at 44.1 kHz for English, where espeak-ng writes its 22,050 Hz), the
// files of every speech written and read back, the whole speech joined with
// its phonemes, the timing and the animation script.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "platform/ProgramRun.h"
#include "platform/SpeechApi.h"
#include "platform/Utf.h"
#include "player/script/ScriptProcessorLoader.h"
#include "player/speech/Wave.h"
#include "support/TestSupport.h"
#include "tests/player/script/SMILScripts.h"

namespace {

bench::Ratio englishRatio("SMIL-Agent script of 20 speeches in English (wav, pho and anim) / its seconds of speech",
                          "SmilAgent/en/process", "SmilAgent/en/speech/manual_time", bench::atMost(0.05));
bench::Ratio italianRatio("SMIL-Agent script of 20 speeches in Italian (wav, pho and anim) / its seconds of speech",
                          "SmilAgent/it/process", "SmilAgent/it/speech/manual_time", bench::atMost(0.05));
bench::Ratio mixedRatio(
    "SMIL-Agent script of 20 speeches, English and Italian in turn (wav, pho and anim) / its seconds of speech",
    "SmilAgent/mixed/process", "SmilAgent/mixed/speech/manual_time", bench::atMost(0.05));

// The script of that name: "en", "it" or "mixed".
std::string scriptText(const std::string& name) {
  return name == "mixed" ? smiltest::mixedScript() : smiltest::longScript(name);
}

// A working folder as the player's home holds it for the SMIL-Agent
// processor: the voice settings and dictionaries, the Italian synthesiser.
const std::string& home() {
  static const std::string folder = [] {
    const std::string path = bench::folder() + "smil/";
    std::filesystem::create_directories(path + "bin");
    std::filesystem::copy(testsupport::sourceDir() / "data/home/lang", path + "lang",
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::skip_existing);
    std::filesystem::copy_file(PARLEX_IT_FLITE, path + "bin/it_flite",
                               std::filesystem::copy_options::skip_existing);
    return path;
  }();
  return folder;
}

// The "SMIL-Agent" processor of the sample list, made in the home (the
// working directory); null when the list does not give it.
std::shared_ptr<IScriptProcessor> smilProcessor(ScriptProcessorLoader& loader) {
  std::istringstream list(testsupport::readFile(std::string(PARLEX_SAMPLE_TREE) + "/scriptProcs.xml"));
  return loader.loadFromStream(list) ? loader.getScriptProcessor("SMIL-Agent") : nullptr;
}

// Processes the script `text` (named `name` in messages) once an iteration.
void processText(benchmark::State& state, const std::string& name, const std::string& text) {
  testsupport::ScopedCwd cwd(home());
  ScriptProcessorLoader loader;
  const std::shared_ptr<IScriptProcessor> processor = smilProcessor(loader);
  if (!processor) {
    state.SkipWithError("the sample script-processor list gives no SMIL-Agent processor");
    return;
  }
  for (auto _ : state) {
    if (!processor->process(text, "")) {
      state.SkipWithError(("the " + name + " script was not processed").c_str());
      break;
    }
  }
}

void process(benchmark::State& state, const std::string& name) { processText(state, name, scriptText(name)); }

// The seconds of speech the script gives, by the length of its WAVE file
// (0 when it gives none).
double speechSeconds(const std::string& name) {
  testsupport::ScopedCwd cwd(home());
  ScriptProcessorLoader loader;
  const std::shared_ptr<IScriptProcessor> processor = smilProcessor(loader);
  if (!processor || !processor->process(scriptText(name), "")) return 0;
  const CWave wave("s19.wav");
  return wave.bytesPerSecond ? static_cast<double>(wave.samples.size()) / wave.bytesPerSecond : 0;
}

void speech(benchmark::State& state, const std::string& name) {
  const double seconds = speechSeconds(name);
  if (seconds <= 0) {
    state.SkipWithError(("the " + name + " script gave no speech").c_str());
    return;
  }
  for (auto _ : state) state.SetIterationTime(seconds);
}

// ---- Long scripts against espeak-ng ----

// The number of speeches of a long script of `speeches` at the run's scale
// (two at least).
std::size_t scaled(std::size_t speeches) {
  return std::max<std::size_t>(2, static_cast<std::size_t>(std::lround(speeches * bench::scale())));
}

// The long script of that name ("en", "it" or "mixed") and size.
std::string longScriptText(const std::string& name, std::size_t speeches) {
  return name == "mixed" ? smiltest::mixedScript(speeches) : smiltest::longScript(name, speeches);
}

// The texts of the script's speeches in `language`, one a line, in order.
std::string linesIn(const std::string& name, std::size_t speeches, const std::string& language) {
  std::string lines;
  for (std::size_t k = 0; k < speeches; ++k) {
    const std::string spoken = name == "mixed" ? smiltest::mixedLanguage(k) : name;
    if (spoken == language) lines += smiltest::longScriptSentences(language)[k % 20] + "\n";
  }
  return lines;
}

// One line of the voice settings, without its line end.
std::string settingsLine(std::istream& in) {
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// The espeak-ng voice the speech-API engine speaks English with: the best
// voice for the attributes of the sample settings; empty when none is found.
const std::string& englishVoice() {
  static const std::string voice = [] {
    namespace sapi = platform::sapi;
    std::ifstream ini(home() + "lang/sapi_en.ini");
    const std::string required = settingsLine(ini);
    const std::string optional = settingsLine(ini);
    sapi::CoInitialize(nullptr);
    std::shared_ptr<sapi::IEnumSpObjectTokens> tokens;
    std::shared_ptr<sapi::ISpObjectToken> token;
    if (sapi::failed(sapi::SpEnumTokens(sapi::SPCAT_VOICES, platform::utf8ToUtf16(required).c_str(),
                                        platform::utf8ToUtf16(optional).c_str(), &tokens)))
      return std::string();
    tokens->Next(1, &token, nullptr);
    return token ? token->engineVoice() : std::string();
  }();
  return voice;
}

// The espeak-ng voice of the player's language.
std::string voiceOf(const std::string& language) { return language == "it" ? "it" : englishVoice(); }

// espeak-ng speaking the script's texts into a WAVE file, one run a language.
void espeakText(benchmark::State& state, const std::string& name, std::size_t speeches) {
  struct Run {
    std::vector<std::string> args;
  };
  std::vector<Run> runs;
  for (const char* language : {"en", "it"}) {
    const std::string lines = linesIn(name, speeches, language);
    if (lines.empty()) continue;
    if (voiceOf(language).empty()) {
      state.SkipWithError("no English voice for the sample settings");
      return;
    }
    const std::string base = "espeak-" + name + "-" + std::to_string(speeches) + "-" + language;
    const std::string textFile = bench::generatedFile(base + ".txt", [&] { return lines; });
    runs.push_back({{"espeak-ng", "-v", voiceOf(language), "-w", bench::folder() + base + ".wav", "-f", textFile}});
  }
  platform::ProgramRunOptions options;
  options.searchPath = true;
  options.captureOutput = true;
  for (auto _ : state) {
    for (const Run& run : runs) {
      const platform::ProgramResult result = platform::runProgram(run.args, home(), options);
      if (!result.exitedWith(0)) {
        state.SkipWithError(("espeak-ng did not speak the " + name + " texts (is espeak-ng installed?)").c_str());
        return;
      }
    }
  }
}

// The figures: for each script, the player and espeak-ng side by side.
const bool longScriptsRegistered = [] {
  static std::deque<bench::Ratio> figures;
  for (const char* name : {"en", "it", "mixed"}) {
    const char* what = std::string(name) == "en"   ? " in English"
                       : std::string(name) == "it" ? " in Italian"
                                                   : ", English and Italian in turn";
    for (const std::size_t size : {100u, 500u}) {
      const std::size_t speeches = scaled(size);
      const std::string figure = std::string("SmilAgent/") + name + "/" + std::to_string(speeches);
      const std::string script = longScriptText(name, speeches);
      // Timed by the clock: the work is done by other threads and programs,
      // not by the thread that the CPU time would count.
      benchmark::RegisterBenchmark((figure + "/player").c_str(), [name, script](benchmark::State& state) {
        processText(state, name, script);
      })->Unit(benchmark::kMillisecond)->UseRealTime();
      benchmark::RegisterBenchmark((figure + "/espeak-ng").c_str(), [name, speeches](benchmark::State& state) {
        espeakText(state, name, speeches);
      })->Unit(benchmark::kMillisecond)->UseRealTime();
      figures.emplace_back("SMIL-Agent script of " + std::to_string(speeches) + " speeches" + what +
                               " (wav, pho and anim) / espeak-ng -w over the same texts",
                           figure + "/player/real_time", figure + "/espeak-ng/real_time", bench::atMost(1.5));
    }
  }
  return true;
}();

void processEnglish(benchmark::State& state) { process(state, "en"); }
void processItalian(benchmark::State& state) { process(state, "it"); }
void speechEnglish(benchmark::State& state) { speech(state, "en"); }
void speechItalian(benchmark::State& state) { speech(state, "it"); }
void processMixed(benchmark::State& state) { process(state, "mixed"); }
void speechMixed(benchmark::State& state) { speech(state, "mixed"); }

}  // namespace

BENCHMARK(processEnglish)->Name("SmilAgent/en/process")->Unit(benchmark::kMillisecond);
BENCHMARK(speechEnglish)->Name("SmilAgent/en/speech")->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(processItalian)->Name("SmilAgent/it/process")->Unit(benchmark::kMillisecond);
BENCHMARK(speechItalian)->Name("SmilAgent/it/speech")->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(processMixed)->Name("SmilAgent/mixed/process")->Unit(benchmark::kMillisecond);
BENCHMARK(speechMixed)->Name("SmilAgent/mixed/speech")->Unit(benchmark::kMillisecond)->UseManualTime();
