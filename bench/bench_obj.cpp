// OBJ loading of a large generated file: the engine's loader against Debian's
// tinyobjloader on the same file; and a file of the same vertices in a
// million groups, which is refused at about the cost of reading its vertices.
#include <benchmark/benchmark.h>
#include <tiny_obj_loader.h>

#include <algorithm>
#include <string>

#include "BenchSupport.h"
#include "engine/OBJLoader.h"

namespace {

bench::Ratio objRatio("OBJ loading, ours / tinyobjloader", "ObjLoad/parlex", "ObjLoad/tinyobjloader",
                      bench::atMost(1.5));

// The "v" lines of the surface's points.
std::string vertexLines(const bench::Grid& g) {
  std::string text;
  for (const auto& p : g.points)
    text += "v " + bench::number(p[0]) + " " + bench::number(p[1]) + " " + bench::number(p[2]) + "\n";
  return text;
}

const std::string& objFile() {
  static const std::string path = bench::generatedFile("large.obj", [] {
    const bench::Grid& g = bench::largeGrid();
    std::string text = "# generated test surface\no Surface\n" + vertexLines(g);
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

bench::Ratio refusedRatio("OBJ of the same vertices and 1,000,000 groups (6 MB, refused) / the 65,280-vertex file",
                          "ObjRefused/parlex", "ObjLoad/parlex", bench::atMost(1));

// The surface's vertices, each group of which would hold them all: refused
// once the groups' meshes would pass what one model file may hold.
const std::string& groupsFile() {
  static const std::string path = bench::generatedFile("groups.obj", [] {
    std::string text = "# generated test surface\n" + vertexLines(bench::largeGrid());
    const int groups = std::max(1000, int(1000000 * bench::scale()));
    for (int i = 0; i < groups; ++i) text += "g a\n";
    return text;
  });
  return path;
}

void objRefused(benchmark::State& state) {
  const std::string& path = groupsFile();
  const std::string folder = path.substr(0, path.rfind('/') + 1);
  for (auto _ : state) {
    Grael::OBJLoader loader;
    auto list = loader.loadModel("groups.obj", folder);
    benchmark::DoNotOptimize(list);
    if (!list.empty() || loader.readErrors().empty()) state.SkipWithError("the file was not refused");
    bench::resetEngine();
  }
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
BENCHMARK(objRefused)->Name("ObjRefused/parlex")->Unit(benchmark::kMillisecond);
