// FAP file reading per frame: the face's FAP file reader against reading
// every number of the same file with the standard stream, as a plain reader
// of the format would.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "BenchSupport.h"
#include "face/FAPFile.h"

namespace {

bench::Ratio fapRatio("FAP file reading per frame, ours / its numbers read by std::istream", "FapRead/parlex",
                      "FapRead/istream");

// Speech-like animation: visemes, the jaw, the lips and the eyes move in
// every frame, 25 frames a second.
int frameCount() { return std::max(10, int(3000 * bench::scale())); }

const std::string& fapFile() {
  static const std::string path = bench::generatedFile("speech.fap", [] {
    const int frames = frameCount();
    const int moving[] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16, 17, 19, 20, 21, 22, 31, 32, 33, 34, 35, 36,
                          51, 52, 53, 54, 55, 56, 57, 58, 59, 60};
    std::string mask;
    for (int fap = 1; fap <= 68; ++fap) {
      bool on = fap == 1;
      for (int m : moving) on = on || m == fap;
      mask += std::string(on ? "1" : "0") + (fap < 68 ? " " : "\n");
    }
    std::string text = "# generated speech animation\n2.1 speech 25 " + std::to_string(frames) + "\n";
    for (int f = 0; f < frames; ++f) {
      text += mask + std::to_string(f) + " " + std::to_string(f % 15) + " " + std::to_string((f + 1) % 15) + " " +
              std::to_string(f % 64) + " 0";
      for (std::size_t i = 0; i < sizeof moving / sizeof moving[0]; ++i)
        text += " " + std::to_string(int(200 * ((f * 7 + int(i) * 13) % 100 - 50) / 50));
      text += "\n";
    }
    return text;
  });
  return path;
}

void fapParlex(benchmark::State& state) {
  const std::string& path = fapFile();
  Mirel::FAPU fapu;
  fapu.ES0 = fapu.IRISD0 = fapu.ENS0 = fapu.MNS0 = fapu.MW0 = 0.01f;
  for (auto _ : state) {
    std::ifstream in(path);
    Mirel::FAPFile file;
    if (!file.open(in, fapu)) {
      state.SkipWithError("the FAP file does not load");
      break;
    }
    benchmark::DoNotOptimize(file.getFrameCount());
  }
  bench::perFrame(state, frameCount());
}

void fapIstream(benchmark::State& state) {
  const std::string& path = fapFile();
  for (auto _ : state) {
    std::ifstream in(path);
    in.ignore(1 << 20, '\n');  // the comment
    std::string name;
    float version = 0, rate = 0, count = 0, v = 0, sum = 0;
    in >> version >> name >> rate >> count;
    while (in >> v) sum += v;
    benchmark::DoNotOptimize(sum);
  }
  bench::perFrame(state, frameCount());
}

}  // namespace

BENCHMARK(fapParlex)->Name("FapRead/parlex")->Unit(benchmark::kMillisecond);
BENCHMARK(fapIstream)->Name("FapRead/istream")->Unit(benchmark::kMillisecond);
