// The length of a recorded speech, read from its WAVE header: of a file whose
// valid header is followed by 64 MB of zeros (no chunk, where a reader that
// stepped through them as 8-byte empty chunks took half a minute), over a
// file of one second of speech. Both are answered from their first bytes.
#include <benchmark/benchmark.h>

#include <string>

#include "BenchSupport.h"
#include "platform/WaveFileWriter.h"
#include "player/speech/Wave.h"
#include "support/EndlessFiles.h"
#include "support/TestSupport.h"

namespace {

bench::Ratio zerosRatio("WAVE length of a valid header and 64 MB of zeros / of one second of speech",
                        "WaveLength/zeros", "WaveLength/second", bench::atMost(5.0));

// A one-second 44.1 kHz 16-bit mono file as the program writes one.
const std::string& secondFile() {
  static const std::string path = [] {
    const std::string file = bench::folder() + "second.wav";
    platform::WaveFileWriter writer;
    const std::string samples(88200, '\x01');
    writer.open(file, 44100, 1, 16);
    writer.write(samples.data(), samples.size());
    writer.close();
    return file;
  }();
  return path;
}

// Its header (with no data chunk) and then 64 MB of zeros, as a sparse file.
const std::string& zerosFile() {
  static const std::string path = [] {
    const std::string file = bench::folder() + "zeros.wav";
    const std::string header = testsupport::readFile(secondFile()).substr(0, 36);
    testsupport::writeSparseFile(file, header, 36ull + (64ull << 20));
    return file;
  }();
  return path;
}

void length(benchmark::State& state, const std::string& file) {
  for (auto _ : state) benchmark::DoNotOptimize(CWave::readHeader(file).durationMs);
}

void lengthOfZeros(benchmark::State& state) { length(state, zerosFile()); }
void lengthOfSecond(benchmark::State& state) { length(state, secondFile()); }

}  // namespace

BENCHMARK(lengthOfZeros)->Name("WaveLength/zeros")->Unit(benchmark::kMicrosecond);
BENCHMARK(lengthOfSecond)->Name("WaveLength/second")->Unit(benchmark::kMicrosecond);
