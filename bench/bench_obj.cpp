// OBJ loading of a large generated file: the engine's loader against Debian's
// tinyobjloader on the same file.
#include <benchmark/benchmark.h>
#include <tiny_obj_loader.h>

#include <string>

#include "BenchSupport.h"
#include "engine/OBJLoader.h"

namespace {

bench::Ratio objRatio("OBJ loading, ours / tinyobjloader", "ObjLoad/parlex", "ObjLoad/tinyobjloader",
                      bench::atMost(1.5));

const std::string& objFile() {
  static const std::string path = bench::generatedFile("large.obj", [] {
    const bench::Grid& g = bench::largeGrid();
    std::string text = "# generated test surface\no Surface\n";
    for (const auto& p : g.points)
      text += "v " + bench::number(p[0]) + " " + bench::number(p[1]) + " " + bench::number(p[2]) + "\n";
    for (const auto& t : g.texCoords) text += "vt " + bench::number(t[0]) + " " + bench::number(t[1]) + "\n";
    for (const auto& n : g.normals)
      text += "vn " + bench::number(n[0]) + " " + bench::number(n[1]) + " " + bench::number(n[2]) + "\n";
    text += "g Face\n";
    for (const auto& q : g.quads) {
      text += "f";
      for (int i : q) {
        const std::string k = std::to_string(i + 1);
        text += " " + k + "/" + k + "/" + k;
      }
      text += "\n";
    }
    return text;
  });
  return path;
}

void objParlex(benchmark::State& state) {
  const std::string& path = objFile();
  const std::string folder = path.substr(0, path.rfind('/') + 1);
  for (auto _ : state) {
    auto list = Grael::OBJLoader().loadModel("large.obj", folder);
    benchmark::DoNotOptimize(list);
    state.counters["vertices"] = double(bench::loadedVertices(list));
    bench::resetEngine();
  }
}

void objTinyobj(benchmark::State& state) {
  const std::string& path = objFile();
  const std::string folder = path.substr(0, path.rfind('/') + 1);
  for (auto _ : state) {
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warn, err;
    const bool ok = tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, path.c_str(), folder.c_str(), true);
    benchmark::DoNotOptimize(ok);
    state.counters["vertices"] = double(attrib.vertices.size() / 3);
  }
}

}  // namespace

BENCHMARK(objParlex)->Name("ObjLoad/parlex")->Unit(benchmark::kMillisecond);
BENCHMARK(objTinyobj)->Name("ObjLoad/tinyobjloader")->Unit(benchmark::kMillisecond);
