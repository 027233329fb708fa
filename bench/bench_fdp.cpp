// Face-definition loading as it grows with the file: a face definition of
// 4,000 feature points against one of 1,000 loaded four times. The face
// definitions are those of a face whose every feature point moves a few
// vertices under one influence, about 140 bytes an item (4,000 items are
// 560 KB). A loader whose time grows with the square of the items shows a
// ratio near 4; one that grows in proportion, near 1 (up to 2 on a busy
// machine: the larger document's memory is touched anew at every load).
//
// Second figure: a document of nothing but nodes (<x a=""/> repeated, the
// cheapest way of making the parser build them) one node past the bound of
// a face definition, refused as the count passes the bound, against a face
// definition of 16,000 items (2.4 MB, about 180,000 nodes) that is read. What
// the reader spends on any document it takes or refuses is bounded by its
// nodes: 60 MB of the same took 42 s and 3.4 GB before nodes were counted.
// The two are read in turn within each iteration, so that both meet the same
// load of the machine, and both build a document of a size the parser's
// memory and the machine's caches treat alike: against the 4,000-item face
// (a tenth of the nodes) the ratio followed the load, from 4.5 on an idle
// machine to 7-21 on a loaded one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "BenchSupport.h"
#include "face/FDP.h"
#include "face/FDPLoader.h"
#include "platform/Xerces.h"

namespace {

bench::Ratio fdpRatio("Face definition of 4,000 items / four of 1,000 items", "FdpLoad/4000",
                      "FdpLoad/1000x4", bench::atMost(2.5));

bench::Ratio boundRatio(
    "Face definition one node past its bound (1.1 MB of <x a=\"\"/>, refused) / one of 16,000 items (2.4 MB), in turn",
    "FdpBound/inTurn@refused", "FdpBound/inTurn@read", bench::atMost(2.5));

// The items of the face definition read beside the refused document.
constexpr int kBoundItems = 16000;

int largeItems() { return std::max(40, int(4000 * bench::scale())); }

std::string faceDefinition(int items) {
  std::string text = "<face>\n<head><file version=\"0.2\"/><fapu ES0=\"1024\" IRISD0=\"1024\" ENS0=\"1024\" "
                     "MNS0=\"1024\" MW0=\"1024\"/></head>\n<source><entity alias=\"Rest\" category=\"Pose\">"
                     "<mesh file=\"head.wrl\" format=\"wrl\" path=\"\"/></entity></source>\n";
  for (int i = 0; i < items; ++i) {
    text += "<fdp name=\"" + std::to_string(i / 10) + "." + std::to_string(i % 10) + "\" index=\"" +
            std::to_string(i) + "\" affects=\"skin\"><indices>" + std::to_string(i) + " " + std::to_string(i + 1) +
            " " + std::to_string(i + 2) + "</indices><influence weight=\"0.5\" fap=\"" + std::to_string(i % 68) +
            "\" type=\"RaisedCosInfluenceSph\"/></fdp>\n";
  }
  return text + "</face>\n";
}

void load(benchmark::State& state, int items, int times) {
  const std::string path =
      bench::generatedFile("items" + std::to_string(items) + ".fdp", [items] { return faceDefinition(items); });
  // The parser library stays started, as in the player: only the loading is
  // measured, not the library's start at every load.
  const platform::XercesUse xerces;
  for (auto _ : state) {
    for (int i = 0; i < times; ++i) {
      FDPLoader loader;
      auto fdp = std::make_shared<Mirel::FDP>();
      if (!loader.loadFromFile(path, fdp) || fdp->items.size() != static_cast<std::size_t>(items)) {
        state.SkipWithError("the face definition does not load");
        return;
      }
      benchmark::DoNotOptimize(fdp->items.back().get());
    }
  }
}

void loadLarge(benchmark::State& state) { load(state, largeItems(), 1); }

void loadQuarter(benchmark::State& state) { load(state, largeItems() / 4, 4); }

std::string boundFile() {
  return bench::generatedFile("bound.fdp", [] {
    std::string text = "<face><head><file version=\"0.2\"/></head><source/>";
    for (std::size_t i = 0; i < FDPLoader::kMaxNodes / 2; ++i) text += "<x a=\"\"/>";
    return text + "</face>";
  });
}

double wallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void refuseAndReadInTurn(benchmark::State& state) {
  const std::string bound = boundFile();
  const int items = std::max(40, int(kBoundItems * bench::scale()));
  const std::string read =
      bench::generatedFile("items" + std::to_string(items) + ".fdp", [items] { return faceDefinition(items); });
  // The parser library stays started, as in the player.
  const platform::XercesUse xerces;
  // The reader's reason, at every refusal, goes nowhere.
  std::ostringstream said;
  std::streambuf* const errors = std::cerr.rdbuf(said.rdbuf());
  struct Restore {
    std::streambuf* errors;
    ~Restore() { std::cerr.rdbuf(errors); }
  } restore{errors};
  // Seconds spent on the document read (0) and on the one refused (1).
  double seconds[2] = {0, 0};
  bool refusedFirst = true;
  for (auto _ : state) {
    for (int turn = 0; turn < 2; ++turn) {
      const bool refuse = (turn == 0) == refusedFirst;
      said.str(std::string());
      const double start = wallSeconds();
      FDPLoader loader;
      auto fdp = std::make_shared<Mirel::FDP>();
      const bool loaded = loader.loadFromFile(refuse ? bound : read, fdp);
      seconds[refuse] += wallSeconds() - start;
      const bool asItShould = refuse ? !loaded && loader.lastError().find("nodes") != std::string::npos
                                     : loaded && fdp->items.size() == static_cast<std::size_t>(items);
      if (!asItShould) {
        state.SkipWithError("the documents are not read or refused as they should be");
        return;
      }
    }
    refusedFirst = !refusedFirst;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["read"] = seconds[0] / n;
  state.counters["refused"] = seconds[1] / n;
}

}  // namespace

BENCHMARK(loadLarge)->Name("FdpLoad/4000")->Unit(benchmark::kMillisecond);
BENCHMARK(loadQuarter)->Name("FdpLoad/1000x4")->Unit(benchmark::kMillisecond);
BENCHMARK(refuseAndReadInTurn)->Name("FdpBound/inTurn")->Unit(benchmark::kMillisecond);
