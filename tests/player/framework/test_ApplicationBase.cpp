// The application base through a test subclass: which tasks run at once, the
// statuses of every task kind, what each handler loads, writes and reports,
// refusal while playing, and the script outputs of UPLOAD_SCRIPT.

#include "AppFakes.h"

#include "face/FDP.h"
#include "face/FaceBase.h"
#include "face/MorphController.h"
#include "platform/WaveFileWriter.h"
#include "player/script/SMILProcessor.h"
#include "player/speech/TTSEngineMaker.h"
#include "support/EndlessFiles.h"
#include "support/TestSupport.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

using apptest::AppTest;
using apptest::FakeProcessor;
using apptest::kAnim;
using apptest::kPho;
using apptest::Statuses;
using apptest::TestApp;

namespace {

TEST_F(AppTest, InitCreatesTheComponentsInOrderAndReturnsTheProcessorsResult) {
  EXPECT_NE(nullptr, app->getFace());
  EXPECT_EQ(app->drawer, app->getRenderList().getRenderer());
  EXPECT_TRUE(app->isStopped());
  EXPECT_FALSE(app->isPlaying());
  EXPECT_EQ(0, app->getMode());
  EXPECT_EQ(nullptr, app->getFace()->getFDP()) << "no face definition before the first load";
  TestApp failing;
  failing.processorsLoad = false;
  EXPECT_FALSE(failing.init());
  EXPECT_NE(nullptr, failing.getFace());
}

// The status sequence of every task kind, as the client sees them.
TEST_F(AppTest, EveryTaskKindSendsItsStatuses) {
  struct Case {
    std::string task;
    std::vector<std::string> parameters;  // "@" stands for the test folder
    Statuses statuses;
    std::string out;  // part of the standard output
    std::string err;  // part of the error stream
  };
  const std::vector<Case> cases = {
      {"LOAD_FDP", {"", "@"}, {"LOAD_FDP:7"}, "", ""},
      {"LOAD_FDP", {"missing.fdp", "@"}, {"LOAD_FDP:2", "LOAD_FDP:3"}, "", "Unable to load FDP file: missing.fdp at "},
      {"LOAD_FDP", {"face.fdp", "@"}, {"LOAD_FDP:2", "LOAD_FDP:3"}, "", ""},
      {"LOAD_FAP", {""}, {"LOAD_FAP:7"}, "", ""},
      {"LOAD_FAP", {"@missing.fap"}, {"LOAD_FAP:2", "LOAD_FAP:7"}, "", ""},
      {"LOAD_FAP", {"@bad.fap"}, {"LOAD_FAP:2", "LOAD_FAP:3"}, "Unable to load FAP file: @bad.fap\n", ""},
      {"LOAD_FAP", {"@good.fap"}, {"LOAD_FAP:2", "LOAD_FAP:3"}, "", ""},
      {"UPLOAD_FAP", {""}, {"UPLOAD_FAP:7"}, "", ""},
      {"UPLOAD_FAP", {"no FAP text"}, {"UPLOAD_FAP:2", "UPLOAD_FAP:7", "UPLOAD_FAP:3"},
       "Unable to load FAP file: no FAP text\n", ""},
      {"UPLOAD_FAP", {apptest::fapText(10, 2)}, {"UPLOAD_FAP:2", "UPLOAD_FAP:3"}, "", ""},
      {"LOAD_PHO", {"", "test"}, {"LOAD_PHO:7"}, "", ""},
      {"LOAD_PHO", {"@missing.pho", "test"}, {"LOAD_PHO:2", "LOAD_PHO:7"}, "", ""},
      {"LOAD_PHO", {"@speech.pho", "test"}, {"LOAD_PHO:2", "LOAD_PHO:3"}, "", ""},
      {"LOAD_ANIM", {""}, {"LOAD_ANIM:7"}, "", ""},
      {"LOAD_ANIM", {"@missing.anim"}, {"LOAD_ANIM:2", "LOAD_ANIM:7"}, "", ""},
      {"LOAD_ANIM", {"@face.anim"}, {"LOAD_ANIM:2", "LOAD_ANIM:3"}, "", ""},
      {"LOAD_WAV", {""}, {"LOAD_WAV:7"}, "", ""},
      {"LOAD_WAV", {"@missing.wav"}, {"LOAD_WAV:2", "LOAD_WAV:3"}, "", ""},
      {"UPLOAD_PHO", {"", "test", "@up.pho"}, {"UPLOAD_PHO:7"}, "", ""},
      {"UPLOAD_PHO", {kPho, "test", "@up.pho"}, {"UPLOAD_PHO:2", "UPLOAD_PHO:3"}, "", ""},
      {"UPLOAD_ANIM", {""}, {"UPLOAD_ANIM:7"}, "", ""},
      {"UPLOAD_ANIM", {kAnim}, {"UPLOAD_ANIM:2", "UPLOAD_ANIM:3"}, "", ""},
      {"UPLOAD_SCRIPT", {"", "SMIL-Agent"}, {"UPLOAD_SCRIPT:7"}, "", ""},
      {"UPLOAD_SCRIPT", {"<smil/>", "Nobody"}, {"UPLOAD_SCRIPT:2"}, "",
       "Cannot find a matching script processor named Nobody while trying to process UPLOAD_SCRIPT task!\n"},
      {"UPLOAD_WAV", {"a", "b"}, {}, "", "Unhandled task : UPLOAD_WAV\n"},
      {"RENDER_FRAME", {}, {}, "", ""},
      {"STOP_PLAYBACK", {}, {"STOP_PLAYBACK:3"}, "", ""},
      {"REWIND_PLAYBACK", {}, {"REWIND_PLAYBACK:3"}, "", ""},
      {"KILL_APP", {}, {}, "", ""},
      {"ADVANCE_FRAME", {}, {}, "", ""},
  };
  auto expand = [&](std::string text) {
    for (std::string::size_type at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, folder);
    return text;
  };
  loadFace();
  for (const Case& c : cases) {
    std::vector<std::string> parameters;
    for (const std::string& p : c.parameters) parameters.push_back(expand(p));
    const Outcome o = run(c.task, parameters);
    EXPECT_EQ(c.statuses, o.statuses) << c.task << " " << (parameters.empty() ? "" : parameters[0]);
    if (c.out.empty()) {
      EXPECT_EQ("", o.out) << c.task;
    } else {
      EXPECT_NE(std::string::npos, o.out.find(expand(c.out))) << c.task << ": " << o.out;
    }
    if (!c.err.empty()) {
      EXPECT_NE(std::string::npos, o.err.find(c.err)) << c.task << ": " << o.err;
    }
    EXPECT_TRUE(app->getQueue().empty()) << c.task << " is consumed";
  }
  // Nothing to play: a FAP stream that failed to load is not loaded.
  run("UPLOAD_FAP", {"still no FAP text"});
  EXPECT_EQ(Statuses{"RESUME_PLAYBACK:7"}, run("RESUME_PLAYBACK", {}).statuses);
}

TEST_F(AppTest, FapTasksBeforeAnyFaceFailWithALine) {
  for (const std::vector<std::string>& task :
       {std::vector<std::string>{"LOAD_FAP", folder + "good.fap"}, {"UPLOAD_FAP", apptest::fapText(25, 2)}}) {
    const Outcome o = run(task[0], {task[1]});
    EXPECT_EQ((Statuses{task[0] + ":2", task[0] + ":7"}), o.statuses);
    EXPECT_NE(std::string::npos, o.err.find(task[0] + ": no face has been loaded")) << o.err;
    EXPECT_FALSE(app->queryFapStream(1));
  }
  // After a face has loaded the same file plays.
  loadFace();
  EXPECT_EQ((Statuses{"LOAD_FAP:2", "LOAD_FAP:3"}), run("LOAD_FAP", {folder + "good.fap"}).statuses);
  EXPECT_TRUE(app->queryFapStream(1));
}

TEST_F(AppTest, OnlyTheFourImmediateTasksRunInsideNewTask) {
  loadFace();
  app->post("LOAD_FAP", {folder + "good.fap"});
  app->post("UPLOAD_FAP", {apptest::fapText(25, 2)});
  app->post("LOAD_WAV", {"x.wav"});
  testing::internal::CaptureStderr();
  app->post("UPLOAD_WAV", {"x", "y"});
  EXPECT_EQ("Unhandled task : UPLOAD_WAV\n", testing::internal::GetCapturedStderr());
  EXPECT_TRUE(app->getQueue().empty());
  EXPECT_EQ((Statuses{"LOAD_FAP:2", "LOAD_FAP:3", "UPLOAD_FAP:2", "UPLOAD_FAP:3", "LOAD_WAV:2", "LOAD_WAV:3"}),
            app->takeStatuses());
  for (const char* name : {"LOAD_FDP", "LOAD_ANIM", "LOAD_PHO", "RENDER_FRAME", "RESUME_PLAYBACK"}) {
    app->post(name, {"a", "b"});
    EXPECT_EQ(1u, app->getQueue().size()) << name;
    EXPECT_TRUE(app->takeStatuses().empty()) << name;
    testing::internal::CaptureStderr();
    app->runQueue();
    testing::internal::GetCapturedStderr();
    app->takeStatuses();
  }
}

TEST_F(AppTest, ClientZeroGetsNoStatusAtAll) {
  app->client = 0;
  loadFace();
  testing::internal::CaptureStdout();
  for (const char* name : {"LOAD_FAP", "LOAD_ANIM", "STOP_PLAYBACK", "UPLOAD_FAP"}) app->run(name, {""});
  app->run("LOAD_FAP", {folder + "missing.fap"});
  app->run("UPLOAD_FAP", {"no FAP text"});
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(app->notes.empty());
}

TEST_F(AppTest, HandlersSetTheModeTheLengthAndTheDrawnFace) {
  loadFace();
  // The render list draws the face's own drawables.
  EXPECT_EQ(app->getFace()->face.getDrawables(), app->getRenderList().getDrawables());
  EXPECT_EQ(0, app->getDurationMs());

  app->run("LOAD_ANIM", {folder + "face.anim"});
  EXPECT_EQ(1, app->getMode());
  EXPECT_EQ(2500, app->getDurationMs());
  // A missing FAP file leaves the mode as it was.
  app->run("LOAD_FAP", {folder + "missing.fap"});
  EXPECT_EQ(1, app->getMode());
  testing::internal::CaptureStdout();
  app->run("LOAD_FAP", {folder + "bad.fap"});
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(0, app->getMode());
  EXPECT_FALSE(app->queryFapStream(1));

  app->run("LOAD_PHO", {folder + "speech.pho", "test"});
  EXPECT_EQ(1, app->getMode());
  EXPECT_EQ(1200, app->getDurationMs());
  app->run("UPLOAD_FAP", {apptest::fapText(25, 4)});
  EXPECT_EQ(0, app->getMode());
  EXPECT_TRUE(app->queryFapStream(1));
  EXPECT_FALSE(app->queryFapStream(0));
  EXPECT_FALSE(app->queryFapStream(2));
  app->run("UPLOAD_ANIM", {"Expression SmileClosed 0 900 1\n"});
  EXPECT_EQ(1, app->getMode());
  EXPECT_EQ(900, app->getDurationMs());

  // The phoneme upload is written unchanged, and read.
  const std::string text = "m 0.25\r\na 0.5\nm 0.75";
  app->run("UPLOAD_PHO", {text, "test", folder + "up.pho"});
  EXPECT_EQ(text, testsupport::readFile(folder + "up.pho"));
  EXPECT_EQ(750, app->getDurationMs());
  EXPECT_EQ(750, app->getFace()->animProcessor.getTotalMs());

  // A face reload sets the length back, not the mode.
  app->run("LOAD_FDP", {"face.fdp", folder});
  EXPECT_EQ(0, app->getDurationMs());
  EXPECT_EQ(1, app->getMode());
  EXPECT_EQ(app->getFace()->face.getDrawables(), app->getRenderList().getDrawables());

  app->run("LOAD_WAV", {"voice.wav"});
  EXPECT_EQ("load:voice.wav", app->speaker->calls.back());
  app->setMute(true);
  EXPECT_EQ("mute:1", app->speaker->calls.back());
}

// The phoneme upload writes no named pipe or device: such a name is reported
// at once, not waited on, and left as it is; a disk that fills up is
// reported and leaves no half-written file. The phonemes are loaded all the
// same.
TEST_F(AppTest, AnUploadedPhonemeFileThatCannotBeWrittenIsReported) {
  loadFace();
  const std::string fifo = folder + "up.pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  Outcome o;
  ASSERT_TRUE(testsupport::returnsInTime([&] { o = run("UPLOAD_PHO", {kPho, "test", fifo}); }, {fifo}))
      << "the phoneme file was waited on";
  EXPECT_EQ((Statuses{"UPLOAD_PHO:2", "UPLOAD_PHO:3"}), o.statuses);
  EXPECT_NE(o.err.find("UPLOAD_PHO: cannot write the phoneme file " + fifo +
                       " (it is a named pipe (FIFO), not a regular file)"),
            std::string::npos)
      << o.err;
  EXPECT_EQ(std::filesystem::symlink_status(fifo).type(), std::filesystem::file_type::fifo);
  EXPECT_GT(app->getDurationMs(), 0);

  // Far more phonemes than the disk takes (the captured error stream, a
  // file too, takes its line).
  std::string many;
  for (int i = 1; i <= 5000; ++i) many += (i % 2 ? "m " : "a ") + std::to_string(i / 10.0) + "\n";
  const std::string full = folder + "full.pho";
  {
    testsupport::FileSizeLimit limit(4096);
    o = run("UPLOAD_PHO", {many, "test", full});
  }
  EXPECT_NE(o.err.find("UPLOAD_PHO: cannot write the phoneme file " + full + " (" + std::strerror(EFBIG) + ")"),
            std::string::npos)
      << o.err;
  EXPECT_FALSE(std::filesystem::exists(full));
}

TEST_F(AppTest, RenderFrameDrawsTheListOnceBetweenBeginAndEnd) {
  loadFace();
  app->run("RENDER_FRAME");
  EXPECT_EQ(1, app->begun);
  EXPECT_EQ(1, app->frames);
  EXPECT_EQ(3, app->drawer->drawn);
}

// A face that does not load is reported as done; why is in the error stream,
// once.
TEST_F(AppTest, FailedFaceLoadsWriteTheFaceErrorLogOnce) {
  testing::internal::CaptureStderr();
  app->run("LOAD_FDP", {"missing.fdp", folder});
  app->run("LOAD_FDP", {"other.fdp", folder});
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ((Statuses{"LOAD_FDP:2", "LOAD_FDP:3", "LOAD_FDP:2", "LOAD_FDP:3"}), app->takeStatuses());
  const std::string first = "Unable to load FDP file: missing.fdp at " + folder + "\n";
  const std::string second = "Unable to load FDP file: other.fdp at " + folder + "\n";
  ASSERT_NE(std::string::npos, err.find(first)) << err;
  EXPECT_EQ(err.find(first), err.rfind(first)) << "written once: " << err;
  EXPECT_GT(err.find(second), err.find(first)) << err;
  // The log keeps them for getLog.
  const std::string log = app->getLog(true);
  EXPECT_NE(std::string::npos, log.find(first + second)) << log;
  EXPECT_EQ("", app->getLog(false));
  EXPECT_TRUE(app->getFace()->face.getDrawables().empty());
  EXPECT_TRUE(app->getRenderList().getDrawables().empty());
  // A later failure after the log was emptied is written again.
  testing::internal::CaptureStderr();
  app->run("LOAD_FDP", {"missing.fdp", folder});
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find(first));
}

TEST_F(AppTest, LoadsAreRefusedWhilePlayingAndRunAfterTheLoop) {
  loadFace();
  app->run("UPLOAD_ANIM", {"Expression SmileClosed 0 400 1\n"});
  app->drawCostMs = 40;
  app->takeStatuses();
  app->onEvents = [&] {
    if (app->events == 2) {
      // An event handler posts while the loop runs: the immediate task waits.
      app->post("LOAD_FAP", {folder + "good.fap"});
      app->post("LOAD_ANIM", {folder + "face.anim"});
    }
  };
  app->post("RESUME_PLAYBACK");
  ASSERT_TRUE(app->processQueue());
  // Each later pass offers the front task once; it is refused and goes to the
  // back, so the two alternate.
  EXPECT_EQ(10, app->events);
  ASSERT_EQ(2u, app->getQueue().size());
  EXPECT_EQ("LOAD_ANIM", app->getQueue().front().name);
  EXPECT_EQ("LOAD_FAP", app->getCurrent().name);
  EXPECT_EQ((Statuses{"RESUME_PLAYBACK:2"}), app->takeStatuses()) << "current names a refused task at the end";
  EXPECT_EQ(400, app->getDurationMs());
  app->runQueue();
  EXPECT_EQ((Statuses{"LOAD_ANIM:2", "LOAD_ANIM:3", "LOAD_FAP:2", "LOAD_FAP:3"}), app->takeStatuses());
  EXPECT_EQ(2500, app->getDurationMs());
  EXPECT_EQ(0, app->getMode());
  EXPECT_TRUE(app->queryFapStream(1));
}

// Outputs of a processor that is not "SMIL-Agent": each known extension goes
// to its loader, on behalf of UPLOAD_SCRIPT (no statuses of their own).
TEST_F(AppTest, ScriptOutputsGoToTheirLoaders) {
  loadFace();
  auto processor = std::make_shared<FakeProcessor>("Other");
  processor->path = folder.substr(0, folder.size() - 1);
  processor->lang = "test";
  processor->outputs = {"face.anim", "good.fap", "voice.wav", "speech.pho", "notes.txt", "noextension"};
  app->processors["Other"] = processor;
  const Outcome o = run("UPLOAD_SCRIPT", {"<script/>", "Other"});
  EXPECT_EQ((Statuses{"UPLOAD_SCRIPT:2", "UPLOAD_SCRIPT:3"}), o.statuses);
  EXPECT_EQ(std::vector<std::string>{"<script/>|TempFile"}, processor->scripts);
  EXPECT_EQ("load:" + folder + "voice.wav", app->speaker->calls.back());
  EXPECT_TRUE(app->queryFapStream(1));
  // The last loader run sets the mode and the length.
  EXPECT_EQ(1, app->getMode());
  EXPECT_EQ(1200, app->getDurationMs());
  EXPECT_EQ(1200, app->getFace()->animProcessor.getTotalMs()) << "the phonemes were read with the language";

  // A failed run reports 7 with the processor's reason in the error stream.
  processor->result = false;
  processor->errorString = "the script could not be read";
  const Outcome failed = run("UPLOAD_SCRIPT", {"<script/>", "Other"});
  EXPECT_EQ((Statuses{"UPLOAD_SCRIPT:2", "UPLOAD_SCRIPT:7"}), failed.statuses);
  EXPECT_NE(std::string::npos, failed.err.find("the script could not be read")) << failed.err;
}

// A script processor may pump events while it works (an external program's
// run does), and the face view's idle handler then asks for the next queued
// task: that task waits until the running one has ended, so scripts run one
// at a time and in order, each upload's statuses carry its own ids, and a
// playback loop still takes its stop from the idle handler.
TEST_F(AppTest, AQueuedTaskWaitsForTheScriptThatIsRunning) {
  loadFace();
  auto processor = std::make_shared<FakeProcessor>("Other");
  processor->path = folder.substr(0, folder.size() - 1);
  processor->outputs = {"face.anim"};
  app->processors["Other"] = processor;
  int running = 0;
  int overlaps = 0;
  std::vector<bool> idleRan;
  processor->onProcess = [&] {
    if (++running > 1) ++overlaps;
    idleRan.push_back(app->processQueue());
    --running;
  };
  app->post("UPLOAD_SCRIPT", {"first", "Other"});
  const std::int32_t first = app->nextId - 1;
  app->post("UPLOAD_SCRIPT", {"second", "Other"});
  const std::int32_t second = app->nextId - 1;
  ASSERT_TRUE(app->processQueue());
  EXPECT_EQ(std::vector<std::string>{"first|TempFile"}, processor->scripts);
  EXPECT_EQ(std::vector<bool>{false}, idleRan);
  ASSERT_EQ(1u, app->getQueue().size());
  ASSERT_TRUE(app->processQueue());
  EXPECT_EQ((std::vector<std::string>{"first|TempFile", "second|TempFile"}), processor->scripts);
  EXPECT_EQ(0, overlaps);
  EXPECT_EQ((std::vector<bool>{false, false}), idleRan);
  const std::vector<std::pair<std::int32_t, std::int32_t>> expected = {{first, 2}, {first, 3}, {second, 2}, {second, 3}};
  std::vector<std::pair<std::int32_t, std::int32_t>> sent;
  for (const TaskNotification& n : app->notes) sent.emplace_back(n.taskId, n.status);
  EXPECT_EQ(expected, sent);
  app->takeStatuses();

  // Whatever task an event handler left current, the upload's statuses are
  // its own and its outputs load on its behalf.
  processor->onProcess = [&] { app->current = Task("LOAD_ANIM", app->client, 99); };
  app->run("UPLOAD_SCRIPT", {"third", "Other"});
  ASSERT_EQ(2u, app->notes.size());
  EXPECT_EQ(app->nextId - 1, app->notes[1].taskId);
  EXPECT_EQ((Statuses{"UPLOAD_SCRIPT:2", "UPLOAD_SCRIPT:3"}), app->takeStatuses());

  // A playback loop runs what the idle handler asks for: its stop.
  app->run("UPLOAD_ANIM", {"Expression SmileClosed 0 4000 1\n"});
  app->drawCostMs = 40;
  app->takeStatuses();
  app->onEvents = [&] {
    if (app->events == 2) {
      app->post("STOP_PLAYBACK");
      idleRan.push_back(app->processQueue());
    }
  };
  app->post("RESUME_PLAYBACK");
  ASSERT_TRUE(app->processQueue());
  EXPECT_EQ(2, app->events);
  EXPECT_EQ((std::vector<bool>{false, false, true}), idleRan);
  EXPECT_EQ((Statuses{"RESUME_PLAYBACK:2", "STOP_PLAYBACK:3"}), app->takeStatuses());
  EXPECT_FALSE(app->isPlaying());
}

// The "SMIL-Agent" processor: only its animation script is loaded; the wave
// named after it follows when the script's speech covered any time, else the
// sound is closed.
TEST_F(AppTest, SmilAgentOutputLoadsItsAnimationAndItsWave) {
  loadFace();
  auto processor = std::make_shared<FakeProcessor>("SMIL-Agent");
  processor->path = folder.substr(0, folder.size() - 1);
  processor->outputs = {"talk.anim", "talk.wav", "talk.pho"};
  app->processors["SMIL-Agent"] = processor;
  testsupport::writeFile(folder + "talk.anim",
                         "Viseme " + folder + "speech.pho 1200 test\nExpression SmileClosed 0 1500 0.5\n");
  const Outcome spoken = run("UPLOAD_SCRIPT", {"<smil/>", "SMIL-Agent"});
  EXPECT_EQ((Statuses{"UPLOAD_SCRIPT:2", "UPLOAD_SCRIPT:3"}), spoken.statuses);
  EXPECT_EQ(1500, app->getDurationMs());
  EXPECT_EQ(1, app->getMode());
  EXPECT_EQ(std::vector<std::string>{"load:talk.wav"}, app->speaker->calls);

  // No phoneme time: the sound is closed, so the playback is silent.
  testsupport::writeFile(folder + "talk.anim", "Expression SmileClosed 0 800 0.5\n");
  app->speaker->calls.clear();
  EXPECT_EQ((Statuses{"UPLOAD_SCRIPT:2", "UPLOAD_SCRIPT:3"}), run("UPLOAD_SCRIPT", {"<smil/>", "SMIL-Agent"}).statuses);
  EXPECT_EQ(800, app->getDurationMs());
  EXPECT_EQ(std::vector<std::string>{"close"}, app->speaker->calls);

  // A missing script output fails on behalf of the script: 7 carries its ids.
  std::filesystem::remove(folder + "talk.anim");
  app->post("UPLOAD_SCRIPT", {"<smil/>", "SMIL-Agent"});
  const std::int32_t id = app->nextId - 1;
  app->runQueue();
  ASSERT_EQ(3u, app->notes.size());
  EXPECT_EQ("UPLOAD_SCRIPT", app->notes[1].name);
  EXPECT_EQ(7, app->notes[1].status);
  EXPECT_EQ(id, app->notes[1].taskId);
  EXPECT_EQ(3, app->notes[2].status);
}

// The SMIL-Agent processor itself, with a speaking engine of the tests: a
// script of recorded speeches alone gives a speech whose sound and phonemes
// are loaded; a script past the 20-minute limit fails the task and loads
// nothing, and leaves none of its files.
TEST_F(AppTest, SmilAgentScriptsOfRecordedSpeechesAndScriptsPastTheLimit) {
  loadFace();
  testsupport::ScopedCwd cwd(dir.path());
  auto processor = std::make_shared<SMILProcessor>("SMIL-Agent");
  processor->path = folder.substr(0, folder.size() - 1);
  processor->outputs = {"speech.anim"};
  processor->engines["en"] = std::shared_ptr<ITTSEngine>(TTSEngineMaker::create("test-speaking", "", ""));
  app->processors["SMIL-Agent"] = processor;
  {
    platform::WaveFileWriter recorded;
    ASSERT_TRUE(recorded.open(folder + "hello.wav", 8000, 1, 16));
    const std::vector<char> zeros(2 * 8 * 600, 0);
    ASSERT_TRUE(recorded.write(zeros.data(), zeros.size()));
    ASSERT_TRUE(recorded.close());
  }
  const Outcome recorded = run("UPLOAD_SCRIPT", {"<smil-agent><speech system-language=\"en\" file=\"hello.wav\"/>"
                                                 "</smil-agent>", "SMIL-Agent"});
  EXPECT_EQ((Statuses{"UPLOAD_SCRIPT:2", "UPLOAD_SCRIPT:3"}), recorded.statuses) << recorded.err;
  EXPECT_EQ(std::vector<std::string>{"load:hello_1.wav"}, app->speaker->calls);
  EXPECT_EQ(600, app->getFace()->animProcessor.getTotalMs());
  EXPECT_EQ(600, app->getDurationMs());

  app->speaker->calls.clear();
  const auto filesIn = [](const std::filesystem::path& folder) {
    std::set<std::filesystem::path> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
  };
  const std::set<std::filesystem::path> before = filesIn(dir.path());
  const Outcome late = run("UPLOAD_SCRIPT", {"<smil-agent><seq system-language=\"en\"><speech id=\"one\">Hi</speech>"
                                             "<speech id=\"two\" begin=\"99:59:59\">There</speech></seq>"
                                             "</smil-agent>", "SMIL-Agent"});
  EXPECT_EQ((Statuses{"UPLOAD_SCRIPT:2", "UPLOAD_SCRIPT:7"}), late.statuses);
  EXPECT_NE(std::string::npos, late.err.find("past the 20 minutes a script may last")) << late.err;
  EXPECT_TRUE(app->speaker->calls.empty());
  EXPECT_EQ(before, filesIn(dir.path()));
}

// A processor that throws fails the task like one that returns false.
TEST_F(AppTest, AProcessorThatThrowsFailsTheScript) {
  loadFace();
  auto processor = std::make_shared<FakeProcessor>("Other");
  processor->onProcess = [] { throw std::bad_alloc(); };
  app->processors["Other"] = processor;
  Outcome o;
  EXPECT_NO_THROW(o = run("UPLOAD_SCRIPT", {"<script/>", "Other"}));
  EXPECT_EQ((Statuses{"UPLOAD_SCRIPT:2", "UPLOAD_SCRIPT:7"}), o.statuses);
  EXPECT_NE(std::string::npos, o.err.find("std::bad_alloc")) << o.err;
}

}  // namespace
