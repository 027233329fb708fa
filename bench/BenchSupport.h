#pragma once
// Shared by the benchmarks: the figures printed as ratios of two benchmarks
// of the same run, generated input files in a scratch folder, and the reset
// of the engine's registries.
//
// A benchmark file registers its Google Benchmark functions under names
// "<Figure>/<side>" and declares each figure it shows with a `Ratio`:
//
//   static bench::Ratio objRatio("OBJ loading, ours / tinyobjloader",
//                                "ObjLoad/parlex", "ObjLoad/tinyobjloader", bench::atMost(1.5));
//
// After the run, every ratio whose two benchmarks ran is printed as
// numerator time / denominator time (medians when the run repeats), with its
// target when it has one. A side named "<benchmark>@<counter>" stands for
// that user counter of the benchmark instead of its time (memory figures).

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "engine/IModelLoader.h"

namespace benchmark {
class State;
}

namespace bench {

// What a ratio must stay within to meet its target.
struct Target {
  enum Kind { None, AtMost, AtLeast } kind = None;
  double bound = 0.0;
};
inline Target atMost(double bound) { return {Target::AtMost, bound}; }
inline Target atLeast(double bound) { return {Target::AtLeast, bound}; }
inline Target noTarget() { return {}; }

class Ratio {
 public:
  Ratio(std::string title, std::string numerator, std::string denominator, Target target = noTarget());
};

// The size factor of the generated inputs: PARLEX_BENCH_SCALE (1 when unset),
// so that a smoke run can use small files.
double scale();

// The scratch folder of this process, ending with "/" (removed at exit).
const std::string& folder();

// Writes folder() + name once per process with the text `make` returns, and
// returns the path.
std::string generatedFile(const std::string& name, const std::function<std::string()>& make);

// Empties the model list, the mesh registry and the textures.
void resetEngine();
// The vertices of the meshes of the drawables, summed.
std::size_t loadedVertices(const Grael::DrawableList& list);
// Shows the time of an iteration over `frames` frames as a time per frame
// (the counter "per frame").
void perFrame(benchmark::State& state, int frames);
// The bytes the allocator holds for the process now (in use, not merely
// reserved).
double heldBytes();

// A head-sized test surface: a grid of `columns` x `rows` points on a
// sphere, with texture coordinates and normals, and its quads (corner
// indices from 0, counter-clockwise). The numbers are written with six
// significant digits, as exporters write them.
struct Grid {
  Grid(int columns, int rows);
  int columns, rows;
  std::vector<std::array<float, 3>> points;
  std::vector<std::array<float, 2>> texCoords;
  std::vector<std::array<float, 3>> normals;
  std::vector<std::array<int, 4>> quads;
};

// The grid every mesh benchmark reads: 65,280 points (the most a 16-bit
// indexed mesh holds, in round rows) and 64,770 quads at scale 1.
const Grid& largeGrid();

// A number as the generated files write it.
std::string number(float v);

}  // namespace bench
