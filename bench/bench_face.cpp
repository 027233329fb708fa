// The sample face (the content tools/makeface generates): one frame of its
// FAP animation, deformed and drawn, against the bare draw of the same
// meshes; the face loaded from its face definition with the VRML97 files (the
// rendition that has no batch beside it) against the face as it loads in a
// home, from its batch file; and its keyframe-animation script read per frame
// of the animation it makes.
//
// The frames are drawn off screen on the tests' GL context (an X display is
// needed: scripts/bench runs under Xvfb when there is none), 500 x 500 pixels
// as the face view's window is by default, with the face view's camera and
// state. Each frame is finished (glFinish) before the next starts, so that a
// frame's time holds Mesa's drawing.
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "BenchSupport.h"
#include "SampleFace.h"
#include "engine/Renderer.h"
#include "face/FAPFile.h"
#include "face/FDP.h"
#include "face/FaceBase.h"
#include "face/MorphController.h"
#include "support/GLTestContext.h"

namespace {

bench::Ratio frameRatio("Face frame of the sample face from its FAP file (deform plus draw) / bare draw of its meshes",
                        "FaceFrame/fap", "FaceFrame/draw", bench::atMost(1.2));
bench::Ratio loadRatio("Face load, the face definition with its VRML97 files / its batch file", "FaceLoad/vrml97",
                       "FaceLoad/batch", bench::atLeast(5.0));
bench::Ratio animRatio(".anim reading per frame, ours / its words read by std::istream",
                       "AnimRead/parlex", "AnimRead/istream");

constexpr int kFrameSize = 500;

// The GL context made current; false (the benchmark skipped) without a display.
bool withContext(benchmark::State& state) {
  try {
    testsupport::GLTestContext::instance().makeCurrent();
    return true;
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return false;
  }
}

// The face loaded as the player loads it ("LOAD_FDP"); null (the benchmark
// skipped) when it does not load.
std::unique_ptr<Mirel::FaceBase> loadFace(benchmark::State& state, const std::string& folder) {
  auto face = std::make_unique<Mirel::FaceBase>();
  if (!face->load("ivola.fdp", folder)) {
    state.SkipWithError(("the sample face does not load from " + folder).c_str());
    return nullptr;
  }
  Grael::MorphController::getInstance()->computeBlendPriorities();
  return face;
}

// The face's FAP animation (the initial animation of the face view), opened
// with the face's units.
std::shared_ptr<Mirel::FAPFile> openAnimation(benchmark::State& state, const Mirel::FaceBase& face) {
  auto stream = std::make_shared<Mirel::FAPFile>();
  std::ifstream in(sampleface::tree() + "/Faps/joy.fap");
  if (!stream->open(in, face.getFDP()->fapu)) {
    state.SkipWithError("Faps/joy.fap does not load");
    return nullptr;
  }
  return stream;
}

// One frame as the player draws it: the render list cleared and drawn, the
// frame finished. With a stream, the frame is first put on the face and the
// stream stepped ("advance the FAP frame"), rewound at its end.
void frames(benchmark::State& state, bool animated) {
  if (!withContext(state)) return;
  sampleface::clearEngine();
  {
    const std::unique_ptr<Mirel::FaceBase> face = loadFace(state, sampleface::faceFolder());
    const std::shared_ptr<Mirel::FAPFile> stream = face ? openAnimation(state, *face) : nullptr;
    if (stream) {
      sampleface::View view(kFrameSize, kFrameSize);
      view.begin(face->getFDP()->getTranslation(), face->getFDP()->rotation);
      RenderList list;
      list.setRenderer(std::make_shared<Grael::RendererGL>());
      list.getDrawables() = face->face.getDrawables();
      for (auto _ : state) {
        if (animated) {
          if (stream->current.empty()) stream->rewind();
          face->applyFapFrame(stream);
          list.getTransform() = face->face.getTransform();
          stream->next();
        }
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        list.render();
        glFinish();
      }
      // The picture kept (PARLEX_SHOTS) shows the animation at its full smile.
      if (animated) {
        stream->rewind();
        for (int i = 0; i < 40 && !stream->current.empty(); ++i) stream->next();
        face->applyFapFrame(stream);
        list.getTransform() = face->face.getTransform();
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        list.render();
      }
      sampleface::keep(view.finish(), animated ? "bench-frame-fap" : "bench-frame-draw");
      state.counters["vertices"] = double(bench::loadedVertices(list.getDrawables()));
    }
  }
  sampleface::clearEngine();
}

void frameFap(benchmark::State& state) { frames(state, true); }
void frameDraw(benchmark::State& state) { frames(state, false); }

void load(benchmark::State& state, const std::string& folder) {
  if (!withContext(state)) return;
  sampleface::clearEngine();
  for (auto _ : state) {
    std::unique_ptr<Mirel::FaceBase> face = loadFace(state, folder);
    if (!face) break;
    state.PauseTiming();
    face.reset();
    sampleface::clearEngine();
    state.ResumeTiming();
  }
}

void loadVrml97(benchmark::State& state) { load(state, sampleface::meshFilesFolder()); }
void loadBatch(benchmark::State& state) { load(state, sampleface::faceFolder()); }

// A keyframe-animation script as the SMIL-Agent processing writes it for a
// long message: the speech's visemes (a phoneme file of the speech-API
// engine's viseme numbers, read through the "en" dictionary), and every three
// seconds an expression, a look and a turn of the head, then the blinks.
int animSeconds() { return std::max(3, int(60 * bench::scale())); }
int animFrames() { return animSeconds() * 25; }

const std::string& phonemeFile() {
  static const std::string path = bench::generatedFile("speech.pho", [] {
    std::ostringstream pho;
    const int phonemes = animSeconds() * 12;
    for (int i = 0; i < phonemes; ++i) pho << (i * 7) % 22 << ' ' << (i + 1) / 12.0 << '\n';
    return pho.str();
  });
  return path;
}

const std::string& animFile() {
  static const std::string path = bench::generatedFile("speech.anim", [] {
    const char* expressions[] = {"SmileClosed", "Sad", "Surprise"};
    const char* looks[] = {"LookLeft", "LookUp", "LookRight", "LookDown"};
    const int ms = animSeconds() * 1000;
    std::ostringstream anim;
    anim << "Viseme " << phonemeFile() << ' ' << ms << " en\n";
    for (int i = 0, t = 0; t + 3000 <= ms; ++i, t += 3000) {
      anim << "Expression " << expressions[i % 3] << ' ' << t << ' ' << t + 2500 << " 0.8\n";
      anim << "Eyes look " << t + 500 << ' ' << t + 1500 << " 1 " << looks[i % 4] << '\n';
      anim << "Head pointing " << t << ' ' << t + 3000 << " 1 " << (i % 5) - 2 << " 0 8\n";
    }
    anim << "BlinkEyes 5000\n";
    return anim.str();
  });
  return path;
}

void animParlex(benchmark::State& state) {
  if (!withContext(state)) return;
  sampleface::clearEngine();
  {
    const std::unique_ptr<Mirel::FaceBase> face = loadFace(state, sampleface::faceFolder());
    if (face) {
      face->animProcessor.dictionary.load(std::string(PARLEX_SOURCE_DIR) + "/data/home/lang/en.dic");
      const std::string& path = animFile();
      for (auto _ : state) {
        std::ifstream in(path);
        benchmark::DoNotOptimize(face->loadAnim(in));
      }
      bench::perFrame(state, animFrames());
    }
  }
  sampleface::clearEngine();
}

void animIstream(benchmark::State& state) {
  const std::string& path = animFile();
  for (auto _ : state) {
    // Every word of the script and of the phoneme file it names.
    std::size_t words = 0;
    for (const std::string& name : {path, phonemeFile()}) {
      std::ifstream in(name);
      std::string word;
      while (in >> word) ++words;
    }
    benchmark::DoNotOptimize(words);
  }
  bench::perFrame(state, animFrames());
}

}  // namespace

BENCHMARK(frameFap)->Name("FaceFrame/fap")->Unit(benchmark::kMillisecond);
BENCHMARK(frameDraw)->Name("FaceFrame/draw")->Unit(benchmark::kMillisecond);
BENCHMARK(loadVrml97)->Name("FaceLoad/vrml97")->Unit(benchmark::kMillisecond);
BENCHMARK(loadBatch)->Name("FaceLoad/batch")->Unit(benchmark::kMillisecond);
BENCHMARK(animParlex)->Name("AnimRead/parlex")->Unit(benchmark::kMillisecond);
BENCHMARK(animIstream)->Name("AnimRead/istream")->Unit(benchmark::kMillisecond);
