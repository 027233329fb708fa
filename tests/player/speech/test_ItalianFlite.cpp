// The "it_flite" engine: our it_flite for real, and a stand-in program that
// shows the arguments it gets and the exit codes the engine reacts to.

#include <gtest/gtest.h>

#include <wx/app.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "player/speech/ItalianFlite.h"
#include "player/speech/Wave.h"
#include "support/TestSupport.h"
#include "support/WxTestEnv.h"

namespace {

class ItalianFliteTest : public ::testing::Test {
 protected:
  // A stand-in it_flite in bin/: writes its arguments (each followed by a zero
  // byte) to args.out, the label file's "a 2.75", and exits with the code in exit.txt.
  void SetUp() override {
    std::filesystem::create_directory("bin");
    testsupport::writeFile("bin/it_flite",
                           "#!/bin/sh\n"
                           "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > args.out\n"
                           "for a in \"$@\"; do case \"$a\" in lab_filename=*) printf 'pau 0.5\\na 2.75\\n' > "
                           "\"${a#lab_filename=}\";; esac; done\n"
                           "exit $(cat exit.txt 2>/dev/null || echo 0)\n");
    std::filesystem::permissions("bin/it_flite", std::filesystem::perms::owner_all);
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

TEST_F(ItalianFliteTest, NoLabelsMeanNoLengthAndAnEmptyPathSearchesThePath) {
  testsupport::writeFile("bin/it_flite", "#!/bin/sh\nexit 0\n");
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (dir.path() / "bin").string().append(":").append(oldPath).c_str(), 1);
  ItalianFlite engine("");
  engine.durationMs = 5;
  testing::internal::CaptureStderr();
  engine.synthesize("quattro", "four");
  const std::string err = testing::internal::GetCapturedStderr();
  setenv("PATH", oldPath.c_str(), 1);
  EXPECT_EQ(err, "");
  EXPECT_EQ(engine.durationMs, 0u);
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
