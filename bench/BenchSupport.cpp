/*
 * Runs the registered benchmarks through a console reporter that also keeps each benchmark's time
 * and counters, then prints the ratios that Ratio objects registered. The remaining functions give
 * benchmarks a shared scale factor, a per-process scratch folder for generated input files, a
 * synthetic curved mesh, and per-frame and heap-size figures.
 */
#include "BenchSupport.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <vector>

#include "engine/Drawable.h"
#include "engine/MeshManager.h"
#include "tests/support/ProcessState.h"

namespace bench {
namespace {

struct RatioSpec {
  std::string title, numerator, denominator;
  Target target;
};

// A function-local static, so the list exists whenever the first Ratio is built, even during the
// static initialisation of another file.
std::vector<RatioSpec>& ratios() {
  static std::vector<RatioSpec> list;
  return list;
}

// Prints as the console reporter does, keeps each benchmark's time per
// iteration (the median of the repetitions when there are any) and prints
// the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Coloured only on a terminal, so that logs stay plain text.
  RatioReporter() : ConsoleReporter(isatty(1) ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const std::string name = run.run_name.str();
      // Counters are kept under "name@counter", so a ratio may name a counter as well as a
      // benchmark's time.
      if (run.run_type == Run::RT_Aggregate) {
        // Only the median aggregate is kept; mean and deviation rows are skipped.
        if (run.aggregate_name != "median") continue;
        medians_[name] = run.GetAdjustedRealTime();
        for (const auto& c : run.counters) medians_[name + "@" + c.first] = c.second.value;
      } else {
        singles_[name].push_back(run.GetAdjustedRealTime());
        for (const auto& c : run.counters) singles_[name + "@" + c.first].push_back(c.second.value);
      }
    }
  }

  void printRatios(std::ostream& out) const {
    out << "\nRatios (time of the first over time of the second, measured in this run):\n";
    for (const RatioSpec& r : ratios()) {
      const double a = time(r.numerator), b = time(r.denominator);
      // time() gives 0 for a name that never ran or only failed, so a ratio with either side
      // missing shows as not measured.
      if (a <= 0 || b <= 0) {
        out << "  " << r.title << ": not measured\n";
        continue;
      }
      const double ratio = a / b;
      char line[64];
      // Small ones to four places, the smallest to two significant digits.
      std::snprintf(line, sizeof line, ratio < 0.001 ? "%.2g" : ratio < 0.1 ? "%.4f" : "%.2f", ratio);
      out << "  " << r.title << ": " << line;
      if (r.target.kind != Target::None) {
        const bool ok = r.target.kind == Target::AtMost ? ratio <= r.target.bound : ratio >= r.target.bound;
        std::snprintf(line, sizeof line, r.target.bound < 0.1 ? "%.4f" : "%.2f", r.target.bound);
        out << "  (target " << (r.target.kind == Target::AtMost ? "at most " : "at least ") << line << ": "
            << (ok ? "met" : "MISSED") << ")";
      }
      out << "\n";
    }
  }

 private:
  // Prefers the median aggregate; without repetitions it takes the middle of the single times, the
  // upper middle for an even count (index 2 of 4).
  double time(const std::string& name) const {
    const auto m = medians_.find(name);
    if (m != medians_.end()) return m->second;
    const auto s = singles_.find(name);
    if (s == singles_.end() || s->second.empty()) return 0;
    std::vector<double> v = s->second;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  }
  std::map<std::string, double> medians_;
  std::map<std::string, std::vector<double>> singles_;
};

}  // namespace

Ratio::Ratio(std::string title, std::string numerator, std::string denominator, Target target) {
  ratios().push_back({std::move(title), std::move(numerator), std::move(denominator), target});
}

double scale() {
  const char* s = std::getenv("PARLEX_BENCH_SCALE");
  // An unset, unparseable (atof gives 0) or non-positive value gives 1.
  const double v = s ? std::atof(s) : 1.0;
  return v > 0 ? v : 1.0;
}

const std::string& folder() {
  return testsupport::processFolder(std::filesystem::temp_directory_path(), "parlex-bench");
}

std::string generatedFile(const std::string& name, const std::function<std::string()>& make) {
  const std::string path = folder() + name;
  // An existing file is reused as it is, so each file is made at most once per folder.
  if (!std::filesystem::exists(path)) {
    std::ofstream(path, std::ios::binary) << make();
  }
  return path;
}

Grid::Grid(int columns_, int rows_) : columns(columns_), rows(rows_) {
  const float pi = 3.14159265f;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      // The grid is a patch of an ellipsoid with half-axes 90, 120 and 100, spanning 270 degrees
      // around and 162 degrees up and down; each normal is the unit direction before scaling.
      const float u = float(c) / float(columns - 1), v = float(r) / float(rows - 1);
      const float theta = (u - 0.5f) * pi * 1.5f, phi = (v - 0.5f) * pi * 0.9f;
      const std::array<float, 3> n = {std::sin(theta) * std::cos(phi), std::sin(phi), std::cos(theta) * std::cos(phi)};
      points.push_back({n[0] * 90.0f, n[1] * 120.0f, n[2] * 100.0f});
      normals.push_back(n);
      texCoords.push_back({u, v});
    }
  }
  for (int r = 0; r + 1 < rows; ++r)
    for (int c = 0; c + 1 < columns; ++c) {
      const int i = r * columns + c;
      // Two neighbouring points on one row and the two below them; with 256 columns the first quad
      // is 0, 1, 257, 256.
      quads.push_back({i, i + 1, i + columns + 1, i + columns});
    }
}

const Grid& largeGrid() {
  // Rows follow the scale, but never fewer than three: a scale of 0.01 gives 2.55, which becomes
  // 3.
  static const Grid grid(256, std::max(3, int(255 * scale())));
  return grid;
}

std::string number(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", double(v));
  return text;
}

std::size_t loadedVertices(const Grael::DrawableList& list) {
  std::size_t n = 0;
  for (const auto& d : list)
    if (const Grael::DeformableGeometry* m = Grael::MeshManager::getInstance()->getMesh(d->getMeshName()))
      n += m->getVertices().size();
  return n;
}

void perFrame(benchmark::State& state, int frames) {
  state.counters["per frame"] =
      benchmark::Counter(frames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

double heldBytes() {
  const struct mallinfo2 info = mallinfo2();
  // Bytes in use in ordinary heap blocks plus those in blocks obtained by mmap.
  return static_cast<double>(info.uordblks) + static_cast<double>(info.hblkhd);
}

void resetEngine() { testsupport::resetEngine(); }

}  // namespace bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Unknown arguments end the run with status 1 before anything is measured.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // A missed target is reported, not failed: the figures of a shared machine vary.
  reporter.printRatios(std::cout);
  benchmark::Shutdown();
  return 0;
}
