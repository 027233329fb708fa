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
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "BenchSupport.h"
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

void process(benchmark::State& state, const std::string& name) {
  testsupport::ScopedCwd cwd(home());
  ScriptProcessorLoader loader;
  const std::shared_ptr<IScriptProcessor> processor = smilProcessor(loader);
  if (!processor) {
    state.SkipWithError("the sample script-processor list gives no SMIL-Agent processor");
    return;
  }
  const std::string text = scriptText(name);
  for (auto _ : state) {
    if (!processor->process(text, "")) {
      state.SkipWithError(("the " + name + " script was not processed").c_str());
      break;
    }
  }
}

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
