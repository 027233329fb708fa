// The "it_flite" engine: our it_flite for real, and a stand-in program that
// shows the arguments it gets and the exit codes the engine reacts to.

#include <gtest/gtest.h>

#include <wx/app.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "player/speech/ItalianFlite.h"
#include "player/speech/Wave.h"
#include "support/TestSupport.h"
#include "support/WxTestEnv.h"
#include "tests/player/speech/FakeEngines.h"

namespace {

class ItalianFliteTest : public ::testing::Test {
 protected:
  // A stand-in it_flite in bin/: writes its arguments (each followed by a zero
  // byte) to args.out, the label file's "a 2.75" and a WAVE of as long, and
  // exits with the code in exit.txt.
  void SetUp() override {
    std::filesystem::create_directory("bin");
    ASSERT_NO_FATAL_FAILURE(writeMadeWave(2750));
    testsupport::writeProgram("bin/it_flite",
                              "#!/bin/sh\n"
                              "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > args.out\n"
                              "for a in \"$@\"; do case \"$a\" in lab_filename=*) printf 'pau 0.5\\na 2.75\\n' > "
                              "\"${a#lab_filename=}\";; esac; done\n"
                              "o=; for a in \"$@\"; do if [ \"$o\" = -o ]; then cp made.wav \"$a\"; fi; o=$a; done\n"
                              "exit $(cat exit.txt 2>/dev/null || echo 0)\n");
  }

  std::vector<std::string> recordedArgs() {
    const std::string raw = testsupport::readFile("args.out");
    std::vector<std::string> args;
    std::string cur;
    for (const char c : raw) {
      if (c == '\0') {
        args.push_back(cur);
        cur.clear();
      } else {
        cur += c;
      }
    }
    return args;
  }

  testsupport::TempDir dir;
  testsupport::ScopedCwd cwd{dir.path()};
};

}  // namespace

TEST_F(ItalianFliteTest, OurItFliteSpeaksAndTheLengthIsThatOfTheLabels) {
  const std::string program = PARLEX_IT_FLITE;
  ItalianFlite engine(program.substr(0, program.size() - std::string("it_flite").size()));
  ASSERT_TRUE(engine.visitor);
  const VisitorSpeech& visitor = *engine.visitor;
  EXPECT_EQ(typeid(visitor), typeid(VisitorSpeech));
  const MarkTimeMap marks = engine.synthesize("Ciao, come stai? Perch\xC3\xA9 \xC3\xA8 cos\xC3\xAC.", "ciao");
  EXPECT_TRUE(marks.empty());
  const CWave wave("ciao.wav");
  EXPECT_GT(wave.durationMs, 1000);
  EXPECT_NEAR(static_cast<double>(engine.durationMs), wave.durationMs, 50.0);
}

TEST_F(ItalianFliteTest, ArgumentsReachTheProgramOneByOne) {
  ItalianFlite engine("./bin/");
  const std::string text = "Lui disse \"ciao\" e 'basta' $(rm -rf .) `id`; perch\xC3\xA9 \xC3\xA8 cos\xC3\xAC";
  testing::internal::CaptureStderr();
  engine.synthesize(text, "out put");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  const std::vector<std::string> expected{"-o", "out put.wav", "--sets", "lab_filename=out put.pho",
                                          "--sets", "voice=lp", "-t", text};
  EXPECT_EQ(recordedArgs(), expected);
  EXPECT_EQ(engine.durationMs, 2750u);
  EXPECT_TRUE(engine.marks.empty());

  // A text that looks like an option is still the text.
  engine.synthesize("-o", "dash");
  EXPECT_EQ(recordedArgs().back(), "-o");
}

TEST_F(ItalianFliteTest, AFailedRunReportsAndLeavesNoOldLength) {
  ItalianFlite engine("./bin/");
  engine.synthesize("uno", "one");
  ASSERT_EQ(engine.durationMs, 2750u);
  testsupport::writeFile("exit.txt", "3\n");
  testing::internal::CaptureStderr();
  engine.synthesize("due", "two");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "An error occured while trying to synthesize speech using italian flite\n");
  EXPECT_EQ(engine.durationMs, 0u);
  // The label file the failed run wrote is not left behind.
  EXPECT_FALSE(std::filesystem::exists("two.pho"));
  EXPECT_TRUE(std::filesystem::exists("one.pho"));

  ItalianFlite missing("./nowhere/");
  missing.durationMs = 99;
  testing::internal::CaptureStderr();
  missing.synthesize("tre", "three");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "An error occured while trying to synthesize speech using italian flite\n");
  EXPECT_EQ(missing.durationMs, 0u);
}

// Several speeches go to one run, one after another on its command line;
// after a failed run none counts whose label file the run did not write,
// whatever an earlier run left.
TEST_F(ItalianFliteTest, SeveralSpeechesGoToOneRun) {
  ItalianFlite engine("./bin/");
  EXPECT_TRUE(engine.speaksTogether());
  std::vector<SpeechRequest> requests(2);
  requests[0].text = "uno";
  requests[0].outputName = "one";
  requests[1].text = "due";
  requests[1].outputName = "two";
  testing::internal::CaptureStderr();
  engine.synthesizeAll(requests);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  const std::vector<std::string> expected{"-o", "one.wav", "--sets", "lab_filename=one.pho", "--sets", "voice=lp",
                                          "-t", "uno",     "-o",     "two.wav",              "--sets", "lab_filename=two.pho",
                                          "--sets", "voice=lp", "-t", "due"};
  EXPECT_EQ(recordedArgs(), expected);
  EXPECT_EQ(requests[0].durationMs, 2750u);
  EXPECT_EQ(requests[1].durationMs, 2750u);

  for (const char* exit : {"1", "3"}) {
    SCOPED_TRACE(exit);
    testsupport::writeFile("bin/it_flite", std::string("#!/bin/sh\nexit ") + exit + "\n");
    for (SpeechRequest& r : requests) r.durationMs = 7;
    testing::internal::CaptureStderr();
    engine.synthesizeAll(requests);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "An error occured while trying to synthesize speech using italian flite\n");
    EXPECT_EQ(requests[0].durationMs, 0u);
    EXPECT_EQ(requests[0].pastLimit, std::string(exit) == "3");
    EXPECT_FALSE(std::filesystem::exists("one.pho"));
    EXPECT_FALSE(std::filesystem::exists("two.pho"));
  }
}

// A speech past the limit, by it_flite's exit status 3 or by a text too long
// to pass, is told apart from other failures.
TEST_F(ItalianFliteTest, ASpeechPastTheLimitIsToldApart) {
  ItalianFlite engine("./bin/");
  const struct {
    const char* exit;
    std::size_t textBytes;
    bool pastLimit;
  } cases[] = {{"3", 3, true}, {"1", 3, false}, {"0", 3, false}, {"0", ItalianFlite::kMaxTextBytes + 1, true}};
  for (const auto& c : cases) {
    testsupport::writeFile("exit.txt", std::string(c.exit) + "\n");
    testing::internal::CaptureStderr();
    engine.synthesize(std::string(c.textBytes, 'a'), "x");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(engine.pastLimit, c.pastLimit) << c.exit << " " << c.textBytes;
  }
}

// The text reaches it_flite as one argument, which Linux holds to 128 KB: a
// longer text is refused with the reason, without starting the program.
TEST_F(ItalianFliteTest, ATextPastOneArgumentIsRefusedWithItsReason) {
  ItalianFlite engine("./bin/");
  engine.durationMs = 99;
  testing::internal::CaptureStderr();
  engine.synthesize(std::string(ItalianFlite::kMaxTextBytes + 1, 'a'), "long");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "The Italian text is 131072 bytes long, more than the 131071 that it_flite takes as its text argument; "
            "it is not spoken.\n");
  EXPECT_EQ(engine.durationMs, 0u);
  EXPECT_FALSE(std::filesystem::exists("args.out"));
  EXPECT_FALSE(std::filesystem::exists("long.pho"));

  // At the limit the text still goes to the program whole.
  const std::string text(ItalianFlite::kMaxTextBytes, 'b');
  testing::internal::CaptureStderr();
  engine.synthesize(text, "limit");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(recordedArgs().back(), text);
  EXPECT_EQ(engine.durationMs, 2750u);
}

TEST_F(ItalianFliteTest, NoLabelsMeanNoSpeechAndAnEmptyPathSearchesThePath) {
  testsupport::writeFile("bin/it_flite", "#!/bin/sh\nexit 0\n");
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (dir.path() / "bin").string().append(":").append(oldPath).c_str(), 1);
  ItalianFlite engine("");
  engine.durationMs = 5;
  testing::internal::CaptureStderr();
  engine.synthesize("quattro", "four");
  const std::string err = testing::internal::GetCapturedStderr();
  setenv("PATH", oldPath.c_str(), 1);
  EXPECT_EQ(err, "An error occured while trying to synthesize speech using italian flite\n");
  EXPECT_EQ(engine.durationMs, 0u);
  EXPECT_EQ(engine.failure, "it_flite exited with 0, but there is no four.pho");
}

TEST_F(ItalianFliteTest, NoEventsAreHandledWhileTheProgramRuns) {
  testsupport::writeFile("bin/it_flite", "#!/bin/sh\nsleep 0.2\nexit 0\n");
  bool ran = false;
  wxTheApp->CallAfter([&ran] { ran = true; });
  ItalianFlite engine("./bin/");
  engine.synthesize("cinque", "five");
  EXPECT_FALSE(ran);
  EXPECT_TRUE(testsupport::pumpEvents(1000, [&ran] { return ran; }));
}

// A run that exits with 0 is believed only as far as what it wrote bears it
// out: a WAVE that is missing, holds no samples, or lasts other than its
// labels say (by more than SpokenText::kLengthToleranceMs) is no speech, and
// nothing of it is left.
TEST_F(ItalianFliteTest, ARunThatSaysItSucceededIsJudgedByWhatItWrote) {
  testsupport::writeProgram("bin/it_flite", kStandInItFlite);
  const struct {
    const char* what;
    int waveMs;  // made.wav: -1 for none
    std::uint32_t durationMs;
    const char* failure;
  } cases[] = {
      {"no WAVE", -1, 0, "it_flite exited with 0, but there is no x.wav"},
      {"a header without samples", 0, 0, "it_flite exited with 0, but x.wav holds no samples"},
      {"100 ms where the labels say 3.4 s", 100, 0,
       "it_flite exited with 0, but x.wav lasts 100 ms where its phonemes last 3400 ms"},
      {"60 ms longer", 3460, 0, "it_flite exited with 0, but x.wav lasts 3460 ms where its phonemes last 3400 ms"},
      {"50 ms longer", 3450, 3400, ""},
      {"50 ms shorter", 3350, 3400, ""},
      {"as long", 3400, 3400, ""},
  };
  ItalianFlite engine("./bin/");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove("made.wav");
    if (c.waveMs >= 0) {
      ASSERT_NO_FATAL_FAILURE(writeMadeWave(static_cast<unsigned>(c.waveMs)));
    }
    testing::internal::CaptureStderr();
    engine.synthesize("sette", "x");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(engine.durationMs, c.durationMs);
    EXPECT_EQ(engine.failure, c.failure);
    EXPECT_FALSE(engine.pastLimit);
    const bool spoken = c.durationMs > 0;
    EXPECT_EQ(err, spoken ? "" : "An error occured while trying to synthesize speech using italian flite\n");
    EXPECT_EQ(std::filesystem::exists("x.wav"), spoken);
    EXPECT_EQ(std::filesystem::exists("x.pho"), spoken);
  }

  // Of several speeches in one run, those before the first that was not
  // made are spoken; it and those after it are not, and leave nothing.
  std::vector<SpeechRequest> requests(3);
  for (std::size_t i = 0; i < requests.size(); ++i) {
    requests[i].text = "otto";
    requests[i].outputName = "r" + std::to_string(i);
  }
  testsupport::writeProgram("bin/it_flite", std::string(kStandInItFlite) + "rm -f r1.wav\n");
  testing::internal::CaptureStderr();
  engine.synthesizeAll(requests);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(requests[0].durationMs, 3400u);
  EXPECT_EQ(requests[1].durationMs, 0u);
  EXPECT_EQ(requests[1].failure, "it_flite exited with 0, but there is no r1.wav");
  EXPECT_EQ(requests[2].durationMs, 0u);
  EXPECT_TRUE(std::filesystem::exists("r0.wav"));
  for (const char* file : {"r1.pho", "r2.wav", "r2.pho"}) EXPECT_FALSE(std::filesystem::exists(file)) << file;
}

// A run that does not end is ended at the engine's bound (30 s; shortened
// here), with all it started; what it wrote goes to the error stream (the
// program's log), and nothing of the run is left.
TEST_F(ItalianFliteTest, ARunThatNeverEndsIsEndedAtItsBound) {
  EXPECT_EQ(ItalianFlite("").timeLimitMs, 30000);
  testsupport::writeProgram("bin/it_flite",
                            testsupport::sleepingScript(3600, "echo parlo\necho guai >&2\n: > six.wav\n"));
  ItalianFlite engine("./bin/");
  engine.timeLimitMs = 300;
  const auto start = std::chrono::steady_clock::now();
  testing::internal::CaptureStderr();
  engine.synthesize("sei", "six");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(engine.durationMs, 0u);
  EXPECT_FALSE(engine.pastLimit);
  EXPECT_EQ(engine.failure, "it_flite was still running after its time limit of 0.3 seconds and was ended");
  EXPECT_EQ(err,
            "it_flite wrote to its standard output (6 bytes):\nparlo\n"
            "it_flite wrote to its error output (5 bytes):\nguai\n"
            "An error occured while trying to synthesize speech using italian flite\n");
  EXPECT_TRUE(testsupport::pidFileEnded("fg.pid"));
  EXPECT_TRUE(testsupport::pidFileEnded("bg.pid"));
  EXPECT_FALSE(std::filesystem::exists("six.wav"));
}

// Why a run failed is told as the engine's failure.
TEST_F(ItalianFliteTest, AFailedRunSaysWhy) {
  ItalianFlite engine("./bin/");
  testsupport::writeFile("exit.txt", "1\n");
  testing::internal::CaptureStderr();
  engine.synthesize("nove", "nine");
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(engine.failure, "it_flite exited with code 1");

  testsupport::writeProgram("bin/it_flite", "#!/bin/sh\nkill -9 $$\n");
  testing::internal::CaptureStderr();
  engine.synthesize("nove", "nine");
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(engine.failure, "it_flite was ended by signal 9 (Killed)");

  ItalianFlite missing("./nowhere/");
  testing::internal::CaptureStderr();
  missing.synthesize("nove", "nine");
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(missing.failure.rfind("it_flite could not be started: \"./nowhere/it_flite\": No such file", 0), 0u)
      << missing.failure;
}
