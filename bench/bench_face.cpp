// The sample face (the content tools/makeface generates): one frame of its
// FAP animation, deformed and drawn, against the bare draw of the same
// meshes; the face loaded from its face definition with the VRML97 files (the
// rendition that has no batch beside it) against the face as it loads in a
// home, from its batch file; its keyframe-animation script read per frame
// of the animation it makes; a phoneme track ("LOAD_PHO") of 2,000
// phonemes: its load against its seconds of speech, the memory it holds
// against the face's own and per phoneme against a whole-face pose, and a
// frame of its animation (blend plus draw) against the bare draw; and scripts
// of 2,000 lines of one kind (expressions, looks, Viseme lines naming two
// tracks in turn): their load against a second, and the memory they hold
// against the face's own.
//
// The frames are drawn off screen on the tests' GL context (an X display is
// needed: scripts/bench runs under Xvfb when there is none), 500 x 500 pixels
// as the face view's window is by default, with the face view's camera and
// state. Each frame is finished (glFinish) before the next starts, so that a
// frame's time holds Mesa's drawing.
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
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
                       "AnimRead/parlex", "AnimRead/istream", bench::atMost(20.0));
bench::Ratio phoLoadRatio("LOAD_PHO of 2,000 phonemes (200 s of speech) / its seconds of speech", "PhoLoad/2000",
                          "PhoLoad/2000/speech/manual_time", bench::atMost(0.005));
bench::Ratio phoMemoryRatio("Memory held by the 2,000-phoneme animation / the face's own memory",
                            "PhoMemory/iterations:1@held", "PhoMemory/iterations:1@face",
                            bench::atMost(2.5));  // 50 MB over the 20 MB face
bench::Ratio phonemeMemoryRatio("Memory per further phoneme / one whole-face pose with its normals",
                                "PhoMemory/iterations:1@per phoneme",
                                "PhoMemory/iterations:1@pose", bench::atMost(0.005));  // 5 KB of a 1 MB pose
bench::Ratio visemeLinesRatio(".anim naming the 2,000-phoneme track in 16 Viseme lines / in one",
                              "AnimVisemes/16", "AnimVisemes/1", bench::atMost(1.5));
bench::Ratio expressionLinesRatio(".anim of 2,000 Expression lines (78 KB) / one second", "AnimLines/expression",
                                  "AnimLines/second/manual_time", bench::atMost(1.0));
bench::Ratio eyesLinesRatio(".anim of 2,000 Eyes lines (73 KB) / one second", "AnimLines/eyes", "AnimLines/second/manual_time",
                            bench::atMost(1.0));
bench::Ratio expressionMemoryRatio("Memory held by the 2,000 Expression lines / the face's own memory",
                                   "AnimLinesMemory/iterations:1@expression", "AnimLinesMemory/iterations:1@face",
                                   bench::atMost(5.0));  // 100 MB over the 20 MB face
bench::Ratio eyesMemoryRatio("Memory held by the 2,000 Eyes lines / the face's own memory",
                             "AnimLinesMemory/iterations:1@eyes", "AnimLinesMemory/iterations:1@face",
                             bench::atMost(5.0));
bench::Ratio alternatingVisemesRatio(
    ".anim of 2,000 Viseme lines alternating between two tracks of 2,000 phonemes / one second",
    "AnimLines/visemes", "AnimLines/second/manual_time", bench::atMost(1.0));
bench::Ratio phoFrameRatio("Face frame of the sample face playing the phoneme track (blend plus draw) / bare draw",
                           "FaceFrame/pho", "FaceFrame/draw", bench::atMost(1.2));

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

// The dictionary the player loads for "en": the speech-API engine's viseme
// numbers to the face's visemes.
void loadDictionary(Mirel::FaceBase& face) {
  face.animProcessor.dictionary.load(std::string(PARLEX_SOURCE_DIR) + "/data/home/lang/en.dic");
}

// Runs `measure` on the sample face loaded from its batch with the "en"
// dictionary, over an engine cleared before and after.
void withSampleFace(benchmark::State& state, const std::function<void(Mirel::FaceBase&)>& measure) {
  if (!withContext(state)) return;
  sampleface::clearEngine();
  {
    const std::unique_ptr<Mirel::FaceBase> face = loadFace(state, sampleface::faceFolder());
    if (face) {
      loadDictionary(*face);
      measure(*face);
    }
  }
  sampleface::clearEngine();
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

std::string phonemeTrack(int phonemes);
int trackPhonemes();

enum class Drive { none, fap, pho };

// One frame as the player draws it: the render list cleared and drawn, the
// frame finished. With the FAP stream, the frame is first put on the face and
// the stream stepped ("advance the FAP frame"), rewound at its end; with the
// phoneme track, the face is updated by a frame's 40 ms and the list takes
// the animated pose (as the keyframe playback does), rewound at its end.
void frames(benchmark::State& state, Drive drive) {
  const bool animated = drive == Drive::fap;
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
      std::int32_t trackMs = 0;
      std::int32_t playedMs = 0;
      if (drive == Drive::pho) {
        loadDictionary(*face);
        std::ifstream in(phonemeTrack(trackPhonemes()));
        trackMs = face->loadPho(in, "en");
        face->rewindAnimation();
      }
      for (auto _ : state) {
        if (drive == Drive::pho) {
          if (playedMs >= trackMs) {
            face->rewindAnimation();
            playedMs = 0;
          }
          const Grael::Entity& pose = face->update(40);
          playedMs += 40;
          list.getTransform() = face->face.getTransform();
          list.getDrawables() = pose.getDrawables();
        }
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
      // The phoneme track's at 1.9 s, where its twentieth phoneme opens the
      // mouth to "aah".
      if (drive == Drive::pho && trackMs > 1900) {
        face->rewindAnimation();
        for (int t = 0; t < 1900; t += 20) list.getDrawables() = face->update(20).getDrawables();
        list.getTransform() = face->face.getTransform();
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        list.render();
      }
      sampleface::keep(view.finish(), drive == Drive::fap   ? "bench-frame-fap"
                                      : drive == Drive::pho ? "bench-frame-pho"
                                                            : "bench-frame-draw");
      state.counters["vertices"] = double(bench::loadedVertices(list.getDrawables()));
    }
  }
  sampleface::clearEngine();
}

void frameFap(benchmark::State& state) { frames(state, Drive::fap); }
void frameDraw(benchmark::State& state) { frames(state, Drive::none); }
void framePho(benchmark::State& state) { frames(state, Drive::pho); }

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
  withSampleFace(state, [&](Mirel::FaceBase& face) {
    const std::string& path = animFile();
    for (auto _ : state) {
      std::ifstream in(path);
      benchmark::DoNotOptimize(face.loadAnim(in));
    }
    bench::perFrame(state, animFrames());
  });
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


// A phoneme track as the speech-API engine writes it, ten phonemes a second
// through all its viseme numbers: 2,000 phonemes are 200 s of speech in a
// 20 KB file.
std::string phonemeTrack(int phonemes) {
  return bench::generatedFile("track" + std::to_string(phonemes) + ".pho", [phonemes] {
    std::ostringstream pho;
    for (int i = 0; i < phonemes; ++i) pho << (i * 7) % 22 << ' ' << (i + 1) / 10.0 << '\n';
    return pho.str();
  });
}

// 2,000 phonemes at scale 1.
int trackPhonemes() { return std::max(80, int(2000 * bench::scale())); }

void phoLoad(benchmark::State& state) {
  withSampleFace(state, [&](Mirel::FaceBase& face) {
    const std::string path = phonemeTrack(trackPhonemes());
    for (auto _ : state) {
      std::ifstream in(path);
      benchmark::DoNotOptimize(face.loadPho(in, "en"));
    }
  });
}

// A script of `lines` Viseme lines that all name the phoneme track.
void visemeLines(benchmark::State& state, int lines) {
  withSampleFace(state, [&](Mirel::FaceBase& face) {
    const std::string track = phonemeTrack(trackPhonemes());
    std::string script;
    for (int i = 0; i < lines; ++i) script += "Viseme " + track + " " + std::to_string(trackPhonemes() * 100) + " en\n";
    for (auto _ : state) {
      std::istringstream in(script);
      benchmark::DoNotOptimize(face.loadAnim(in));
    }
  });
}

void visemeLine(benchmark::State& state) { visemeLines(state, 1); }
void visemeLines16(benchmark::State& state) { visemeLines(state, 16); }

// Scripts of many lines of one kind (2,000 at scale 1), each line a few
// seconds after the last as a long message would have them: expressions
// through three keyframes at two intensities, looks through four keyframes,
// and Viseme lines that name two tracks of 2,000 phonemes in turn.
int scriptLines() { return std::max(20, int(2000 * bench::scale())); }

const std::string& expressionLines() {
  static const std::string path = bench::generatedFile("expressions.anim", [] {
    const char* names[] = {"SmileClosed", "Sad", "Surprise"};
    const char* intensities[] = {"0.8", "0.6"};
    std::ostringstream anim;
    for (int i = 0; i < scriptLines(); ++i)
      anim << "Expression " << names[i % 3] << ' ' << i * 3000 << ' ' << i * 3000 + 2500 << ' '
           << intensities[i % 2] << '\n';
    return anim.str();
  });
  return path;
}

const std::string& eyesLines() {
  static const std::string path = bench::generatedFile("looks.anim", [] {
    const char* looks[] = {"LookLeft", "LookUp", "LookRight", "LookDown"};
    std::ostringstream anim;
    for (int i = 0; i < scriptLines(); ++i)
      anim << "Eyes look " << i * 3000 + 500 << ' ' << i * 3000 + 1500 << " 1 " << looks[i % 4] << '\n';
    return anim.str();
  });
  return path;
}

const std::string& alternatingVisemeLines() {
  static const std::string path = bench::generatedFile("alternating.anim", [] {
    // The second track: the same phonemes in another order.
    const std::string other = bench::generatedFile("other.pho", [] {
      std::ostringstream pho;
      for (int i = 0; i < trackPhonemes(); ++i) pho << (i * 5) % 22 << ' ' << (i + 1) / 10.0 << '\n';
      return pho.str();
    });
    const std::string tracks[] = {phonemeTrack(trackPhonemes()), other};
    std::ostringstream anim;
    for (int i = 0; i < scriptLines(); ++i) anim << "Viseme " << tracks[i % 2] << ' ' << trackPhonemes() * 100 << " en\n";
    return anim.str();
  });
  return path;
}

void loadScript(benchmark::State& state, const std::string& path) {
  withSampleFace(state, [&](Mirel::FaceBase& face) {
    for (auto _ : state) {
      std::ifstream in(path);
      benchmark::DoNotOptimize(face.loadAnim(in));
    }
  });
}

void expressionLinesLoad(benchmark::State& state) { loadScript(state, expressionLines()); }
void eyesLinesLoad(benchmark::State& state) { loadScript(state, eyesLines()); }
void visemeLinesLoad(benchmark::State& state) { loadScript(state, alternatingVisemeLines()); }

// Every iteration counts as one second.
void oneSecond(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(1.0);
}

// Runs `measure` on the sample face as withSampleFace does, with the bytes
// the allocator held once the face was loaded; the counter "face" is what the
// loaded face takes.
void overLoadedFace(benchmark::State& state, const std::function<void(Mirel::FaceBase&, double)>& measure) {
  if (!withContext(state)) return;
  sampleface::clearEngine();
  const double before = bench::heldBytes();
  withSampleFace(state, [&](Mirel::FaceBase& face) {
    const double loaded = bench::heldBytes();
    state.counters["face"] = loaded - before;
    measure(face, loaded);
  });
}

// Plays the loaded animation from its start for `ms`, in frames of 40 ms.
void play(Mirel::FaceBase& face, std::int32_t ms) {
  face.rewindAnimation();
  for (std::int32_t t = 0; t < ms; t += 40) face.update(40);
}

// The bytes the allocator holds for each script of many lines over the loaded
// face ("expression", "eyes"), loaded and played for its first minute (the
// poses it plays are prepared as they are first played; a channel keeps a
// bounded number of them however long it plays).
void linesMemory(benchmark::State& state) {
  overLoadedFace(state, [&](Mirel::FaceBase& face, double loaded) {
    auto heldBy = [&](const std::string& path) {
      std::ifstream in(path);
      face.loadAnim(in);
      play(face, 60000);
      const double held = bench::heldBytes() - loaded;
      Grael::MorphController::getInstance()->resetChannels();
      return held;
    };
    const double expressions = heldBy(expressionLines());
    const double looks = heldBy(eyesLines());
    for (auto _ : state) benchmark::DoNotOptimize(expressions);
    state.counters["expression"] = expressions;
    state.counters["eyes"] = looks;
  });
}

// Every iteration counts as the seconds of speech of the track.
void phoSpeech(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(trackPhonemes() / 10.0);
}

// The bytes the allocator holds for: the loaded face (its meshes, keyframes,
// textures), the track of 2,000 phonemes over the face, loaded and played
// through ("held": the poses of its visemes are prepared as they are first
// played), each phoneme of it beyond the first eighth ("per phoneme"), and a
// deep copy of the face's rest pose ("pose", what a whole-face pose with its
// normals takes).
void phoMemory(benchmark::State& state) {
  overLoadedFace(state, [&](Mirel::FaceBase& face, double loaded) {
    const int phonemes = trackPhonemes();
    auto heldBy = [&](int count) {
      std::ifstream in(phonemeTrack(count));
      play(face, face.loadPho(in, "en"));
      return bench::heldBytes() - loaded;
    };
    const double eighth = heldBy(phonemes / 8);
    const double held = heldBy(phonemes);
    Grael::MorphController::getInstance()->resetChannels();
    const double cleared = bench::heldBytes();
    Grael::Entity pose;
    pose.copyFrom(Grael::MorphController::getInstance()->getKeyframe("Rest"), true);
    const double poseBytes = bench::heldBytes() - cleared;
    pose.release(true);
    for (auto _ : state) benchmark::DoNotOptimize(held);
    state.counters["held"] = held;
    state.counters["per phoneme"] = (held - eighth) / (phonemes - phonemes / 8);
    state.counters["pose"] = poseBytes;
  });
}

}  // namespace

BENCHMARK(frameFap)->Name("FaceFrame/fap")->Unit(benchmark::kMillisecond);
BENCHMARK(frameDraw)->Name("FaceFrame/draw")->Unit(benchmark::kMillisecond);
BENCHMARK(framePho)->Name("FaceFrame/pho")->Unit(benchmark::kMillisecond);
BENCHMARK(loadVrml97)->Name("FaceLoad/vrml97")->Unit(benchmark::kMillisecond);
BENCHMARK(loadBatch)->Name("FaceLoad/batch")->Unit(benchmark::kMillisecond);
BENCHMARK(animParlex)->Name("AnimRead/parlex")->Unit(benchmark::kMillisecond);
BENCHMARK(animIstream)->Name("AnimRead/istream")->Unit(benchmark::kMillisecond);
BENCHMARK(phoLoad)->Name("PhoLoad/2000")->Unit(benchmark::kMillisecond);
BENCHMARK(phoSpeech)->Name("PhoLoad/2000/speech")->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(phoMemory)->Name("PhoMemory")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(visemeLine)->Name("AnimVisemes/1")->Unit(benchmark::kMillisecond);
BENCHMARK(visemeLines16)->Name("AnimVisemes/16")->Unit(benchmark::kMillisecond);
BENCHMARK(expressionLinesLoad)->Name("AnimLines/expression")->Unit(benchmark::kMillisecond);
BENCHMARK(eyesLinesLoad)->Name("AnimLines/eyes")->Unit(benchmark::kMillisecond);
BENCHMARK(visemeLinesLoad)->Name("AnimLines/visemes")->Unit(benchmark::kMillisecond);
BENCHMARK(oneSecond)->Name("AnimLines/second")->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(linesMemory)->Name("AnimLinesMemory")->Unit(benchmark::kMillisecond)->Iterations(1);
