#pragma once
// An application base for tests: a fake clock, sound and renderer, the real
// face base and FAP file stream, the statuses it sends recorded, and event
// pumping replaced by a hook that runs as an event handler would; and a
// fixture that gives it the small face of the face tests.

#include "face/FAPFile.h"
#include "face/FaceBase.h"
#include "face/FaceFixture.h"
#include "player/framework/ApplicationBase.h"
#include "player/framework/ISound.h"
#include "player/framework/ITimer.h"
#include "player/script/IScriptProcessor.h"
#include "support/GLTestContext.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace apptest {

// A clock that moves only when told to: by sleeping, by the drawing cost of a
// frame, and by `tick` at every reading.
class FakeTimer : public Grael::ITimer {
 public:
  std::uint32_t start() override;
  void sleep(std::uint32_t ms) override;
  std::uint32_t getElapsedTime(bool reset) override;
  std::uint32_t getTotalElapsedTime(bool reset) override;

  void advance(std::uint32_t ms) { now += ms; }

  std::uint32_t now = 1000;  // not 0: the start mark must be honoured
  std::uint32_t startMark = 0;
  std::uint32_t lastMark = 0;
  std::uint32_t tick = 0;
  std::vector<std::uint32_t> sleeps;
  int starts = 0;
};

// Records every call as a word ("load:file", "play", "toggle", "stop",
// "close", "mute:1", "seek").
class FakeSound : public MirelApp::ISound {
 public:
  bool loadWave(const std::string& file) override;
  void seek(float) override { calls.push_back("seek"); }
  void setMute(bool muted) override { calls.push_back(muted ? "mute:1" : "mute:0"); }
  void close() override { calls.push_back("close"); }
  void play() override { calls.push_back("play"); }
  void togglePause() override { calls.push_back("toggle"); }
  void stop() override { calls.push_back("stop"); }
  // A sound that gives no time: frames go by the timer.
  MirelApp::SoundPosition getPosition() const override { return {}; }

  std::vector<std::string> calls;
};

// Counts the drawables drawn and remembers the last global transform.
class FakeRenderer : public Grael::IRenderer {
 public:
  void render(const std::shared_ptr<Grael::Drawable>&) override { ++drawn; }
  void setTransform(const Grael::Transform& t) override { transform = t; }
  void reservedOperation(std::uint32_t) override {}

  int drawn = 0;
  Grael::Transform transform;
};

// A script processor whose run writes nothing and hands back what it was
// told: `outputs` under `path`, `result`; `onProcess` runs inside.
class FakeProcessor : public IScriptProcessor {
 public:
  explicit FakeProcessor(const std::string& name) : IScriptProcessor(name) {}
  bool process(const std::string& script, const std::string& outName) override;

  bool result = true;
  std::function<void()> onProcess;
  std::vector<std::string> scripts;
};

class TestApp : public MirelApp::ApplicationBase {
 public:
  TestApp();
  ~TestApp() override;

  bool initScriptProcessors() override { return processorsLoad; }
  std::shared_ptr<IScriptProcessor> getScriptProcessor(const std::string& name) override;
  std::shared_ptr<Grael::ITimer> createTimer() override { return clock; }
  std::shared_ptr<MirelApp::ISound> createSound() override { return speaker; }
  std::shared_ptr<Mirel::FaceBase> createFace() override { return std::make_shared<Mirel::FaceBase>(); }
  std::shared_ptr<Grael::IRenderer> createRenderer() override { return drawer; }
  std::shared_ptr<Mirel::IFapStream> createFapStream() override { return stream; }
  void sendNotification(const TaskNotification& n) override { notes.push_back(n); }
  void beginFrame() override { ++begun; }
  // A drawn frame costs `drawCostMs` on the clock.
  void endFrame() override;
  // Runs `onEvents` as the event handlers of one pass of the event loop;
  // `eventsRan` is the result. Throws after `maxEvents` calls.
  bool processEvents() override;

  // "NAME:status" for every notification since the last call.
  std::vector<std::string> takeStatuses();
  // The task, posted through newTask with this test's client id.
  void post(const std::string& name, const std::vector<std::string>& parameters = {});
  // Posts the task and runs the queue until it is empty.
  void run(const std::string& name, const std::vector<std::string>& parameters = {});
  void runQueue();

  // Lets the tests reach the state the handlers keep.
  using ApplicationBase::current;
  using ApplicationBase::frameCount;
  using ApplicationBase::frameMs;
  using ApplicationBase::missedCount;
  using ApplicationBase::mode;
  using ApplicationBase::playing;

  std::shared_ptr<FakeTimer> clock = std::make_shared<FakeTimer>();
  std::shared_ptr<FakeSound> speaker = std::make_shared<FakeSound>();
  std::shared_ptr<FakeRenderer> drawer = std::make_shared<FakeRenderer>();
  std::shared_ptr<Mirel::FAPFile> stream = std::make_shared<Mirel::FAPFile>();
  std::map<std::string, std::shared_ptr<IScriptProcessor>> processors;
  bool processorsLoad = true;

  std::vector<TaskNotification> notes;
  std::function<void()> onEvents;
  bool eventsRan = true;
  int maxEvents = 100000;
  std::uint32_t drawCostMs = 0;
  int begun = 0;
  int frames = 0;
  int events = 0;
  std::uint16_t client = 5;
  std::int32_t nextId = 1;
};

using Statuses = std::vector<std::string>;

// A phoneme file and an animation script over the small face of the face tests.
inline const char* const kPho = "m 0.2\na 0.8\nm 1.2\n";
inline const char* const kAnim = "Expression SmileClosed 0 2000 0.7\nEyes look 0 2500 1 LookLeft\n";

// FAP text of `frames` frames at `fps`; FAP 48 (head pitch) is 100 times the
// frame number, so the frames differ.
std::string fapText(int fps, int frames);

class AppTest : public testsupport::GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    facefixture::resetFaceState();
    folder = dir.path().string() + "/";
    facefixture::writeFace(folder, "face.fdp");
    testsupport::writeFile(folder + "good.fap", apptest::fapText(25, 3));
    testsupport::writeFile(folder + "bad.fap", "this is no FAP file\n");
    testsupport::writeFile(folder + "speech.pho", kPho);
    testsupport::writeFile(folder + "face.anim", kAnim);
    app = std::make_unique<TestApp>();
    ASSERT_TRUE(app->init());
    std::istringstream dictionary("test m b a aah");
    app->getFace()->animProcessor.dictionary.parse(dictionary);
  }
  void TearDown() override {
    app.reset();
    facefixture::resetFaceState();
  }

  void loadFace() {
    app->run("LOAD_FDP", {"face.fdp", folder});
    ASSERT_EQ(3u, app->getFace()->face.getDrawables().size());
    app->takeStatuses();
  }

  // Runs the task; the statuses it sent and what it wrote.
  struct Outcome {
    Statuses statuses;
    std::string out;
    std::string err;
  };
  Outcome run(const std::string& name, const std::vector<std::string>& parameters) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    app->run(name, parameters);
    Outcome o;
    o.out = testing::internal::GetCapturedStdout();
    o.err = testing::internal::GetCapturedStderr();
    o.statuses = app->takeStatuses();
    return o;
  }

  testsupport::TempDir dir;
  std::string folder;
  std::unique_ptr<TestApp> app;
};

}  // namespace apptest
