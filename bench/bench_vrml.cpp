// VRML97 and VRML 1.0 loading of large generated files: the engine's loaders
// against Coin3D reading the same files into its scene graph.
#include <Inventor/SoDB.h>
#include <Inventor/SoInput.h>
#include <Inventor/nodes/SoSeparator.h>
#include <benchmark/benchmark.h>

#include <string>

#include "BenchSupport.h"
#include "engine/VRML1Loader.h"
#include "engine/VRML97Loader.h"

namespace {

// Each ratio divides the first benchmark by the second, found by the names they are registered
// under at the end of the file, so renaming a benchmark means renaming it here too.
bench::Ratio vrml97Ratio("VRML97 loading, ours / Coin3D", "Vrml97Load/parlex", "Vrml97Load/coin");
bench::Ratio vrml1Ratio("VRML 1.0 loading, ours / Coin3D", "Vrml1Load/parlex", "Vrml1Load/coin");

// Three coordinates separated by single spaces, the form that both VRML point fields take.
std::string point3(const std::array<float, 3>& p) {
  return bench::number(p[0]) + " " + bench::number(p[1]) + " " + bench::number(p[2]);
}
std::string point2(const std::array<float, 2>& p) { return bench::number(p[0]) + " " + bench::number(p[1]); }

// The face index list: every quad with its closing -1.
std::string indexList(const bench::Grid& g, const std::string& indent) {
  std::string text;
  // Each quad gives its four indices and then a -1, which ends the face in VRML. The indices are
  // zero-based as they stand, unlike the OBJ benchmark, which adds one to each.
  for (const auto& q : g.quads)
    text += indent + std::to_string(q[0]) + ", " + std::to_string(q[1]) + ", " + std::to_string(q[2]) + ", " +
            std::to_string(q[3]) + ", -1,\n";
  return text;
}

const std::string& vrml97File() {
  // The file is generated only once: the static path keeps it for every later call. The lambda
  // gives one Shape inside a Transform raised by 10 in y, with its face set named by DEF.
  static const std::string path = bench::generatedFile("large97.wrl", [] {
    const bench::Grid& g = bench::largeGrid();
    std::string text =
        "#VRML V2.0 utf8\n"
        "Transform {\n  translation 0 10 0\n  children [\n    Shape {\n"
        "      appearance Appearance { material Material { diffuseColor 0.8 0.6 0.5 } }\n"
        "      geometry DEF Face IndexedFaceSet {\n        coord Coordinate { point [\n";
    for (const auto& p : g.points) text += "          " + point3(p) + ",\n";
    text += "        ] }\n        texCoord TextureCoordinate { point [\n";
    for (const auto& t : g.texCoords) text += "          " + point2(t) + ",\n";
    // The same index list serves coordIndex and texCoordIndex, so face corner k takes point k and
    // texture coordinate k alike.
    text += "        ] }\n        coordIndex [\n" + indexList(g, "          ") +
            "        ]\n        texCoordIndex [\n" + indexList(g, "          ") + "        ]\n      }\n    }\n  ]\n}\n";
    return text;
  });
  return path;
}

const std::string& vrml1File() {
  static const std::string path = bench::generatedFile("large1.wrl", [] {
    const bench::Grid& g = bench::largeGrid();
    // VRML 1.0 has no Shape node: the Coordinate3 and TextureCoordinate2 nodes set the state that
    // the IndexedFaceSet after them, inside the same Separator, uses.
    std::string text = "#VRML V1.0 ascii\nSeparator {\n  Coordinate3 { point [\n";
    for (const auto& p : g.points) text += "    " + point3(p) + ",\n";
    text += "  ] }\n  TextureCoordinate2 { point [\n";
    for (const auto& t : g.texCoords) text += "    " + point2(t) + ",\n";
    text += "  ] }\n  IndexedFaceSet {\n    coordIndex [\n" + indexList(g, "      ") +
            "    ]\n    textureCoordIndex [\n" + indexList(g, "      ") + "    ]\n  }\n}\n";
    return text;
  });
  return path;
}

template <typename Loader>
void loadParlex(benchmark::State& state, const std::string& (*file)()) {
  const std::string& path = file();
  // The path is split as loadModel takes it. For example, "/b/large97.wrl" gives the folder "/b/"
  // and the name "large97.wrl"; a path with no '/' gives an empty folder, since npos + 1 is 0.
  const std::string folder = path.substr(0, path.rfind('/') + 1);
  const std::string name = path.substr(folder.size());
  for (auto _ : state) {
    auto list = Loader().loadModel(name, folder);
    benchmark::DoNotOptimize(list);
    state.counters["vertices"] = double(bench::loadedVertices(list));
    // Called after each load, so every iteration loads into the state the first one met.
    bench::resetEngine();
  }
}

void loadCoin(benchmark::State& state, const std::string& (*file)()) {
  const std::string& path = file();
  // Done before the timed loop, so Coin3D's set-up is not counted.
  SoDB::init();
  for (auto _ : state) {
    SoInput in;
    // Opened inside the loop, so Coin3D is also timed for opening the file, as the engine's loader
    // is.
    if (!in.openFile(path.c_str())) {
      state.SkipWithError("Coin3D cannot open the file");
      break;
    }
    SoSeparator* root = SoDB::readAll(&in);
    if (!root) {
      state.SkipWithError("Coin3D cannot read the file");
      break;
    }
    // readAll returns a root with no references. Taking one and dropping it deletes the graph, so
    // freeing it is timed as well.
    root->ref();
    root->unref();
  }
}

void vrml97Parlex(benchmark::State& state) { loadParlex<Grael::VRML97Loader>(state, &vrml97File); }
void vrml97Coin(benchmark::State& state) { loadCoin(state, &vrml97File); }
void vrml1Parlex(benchmark::State& state) { loadParlex<Grael::VRML1Loader>(state, &vrml1File); }
void vrml1Coin(benchmark::State& state) { loadCoin(state, &vrml1File); }

}  // namespace

BENCHMARK(vrml97Parlex)->Name("Vrml97Load/parlex")->Unit(benchmark::kMillisecond);
BENCHMARK(vrml97Coin)->Name("Vrml97Load/coin")->Unit(benchmark::kMillisecond);
BENCHMARK(vrml1Parlex)->Name("Vrml1Load/parlex")->Unit(benchmark::kMillisecond);
BENCHMARK(vrml1Coin)->Name("Vrml1Load/coin")->Unit(benchmark::kMillisecond);
