// The SMIL processor: renamed outputs, the files of the generation step, its
// failures, recorded speeches that are never written over, and the sample
// script through the real engines of the sample list.

#include "player/script/SMILProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <locale>
#include <filesystem>
#include <sstream>

#include "face/PhoFileReader.h"
#include "face/PhonemeDictionary.h"
#include "platform/Resampler.h"
#include "platform/WaveFileWriter.h"
#include "player/script/ScriptProcessorLoader.h"
#include "player/script/ScriptProcessorTypes.h"
#include "player/script/VisitorAnim.h"
#include "player/speech/ItalianFlite.h"
#include "player/speech/Wave.h"
#include "tests/player/script/SMILTestSupport.h"

using namespace smiltest;

namespace {

const char* const kSyntaxError =
    "A syntactical error occured while trying to parse SMIL-Agent script (XML parse error).\n";

class SMILProcessorTest : public InTempDir {
 protected:
  SMILProcessorTest() {
    processor.engines["en"] = en;
    processor.outputs = {"a.anim", "a.wav", "noext"};
  }

  bool process(const std::string& text) {
    testing::internal::CaptureStderr();
    const bool ok = processor.process(text, "TempFile");
    errors = testing::internal::GetCapturedStderr();
    return ok;
  }

  SMILProcessor processor{"SMIL-Agent"};
  std::shared_ptr<ITTSEngine> en = engine("test-plain");
  std::string errors;
};

std::vector<std::string> lines(const std::string& file) {
  std::vector<std::string> found;
  std::istringstream in(testsupport::readFile(file));
  for (std::string line; std::getline(in, line);) found.push_back(line);
  return found;
}

using Lines = std::vector<std::string>;

// The number that `format` (one "%d") reads from each line that matches it, in order.
std::vector<int> timesIn(const Lines& text, const char* format) {
  std::vector<int> times;
  for (const std::string& line : text) {
    int at = 0;
    if (std::sscanf(line.c_str(), format, &at) == 1) times.push_back(at);
  }
  return times;
}

}  // namespace

TEST_F(SMILProcessorTest, OutputsTakeTheScriptsBaseName) {
  ASSERT_TRUE(process(script("<seq system-language=\"en\"><speech id=\"s1\">One</speech>"
                             "<speech id=\"s2\">Two</speech></seq>")));
  EXPECT_EQ(processor.outputs, (std::vector<std::string>{"s2.anim", "s2.wav", "noext"}));
  EXPECT_EQ(processor.lang, "en");
  EXPECT_EQ(processor.errorString, "");
  // "One " and "Two " one by one, heard one after the other: 800 ms at the fake's rate.
  ASSERT_EQ(fake(en).calls.size(), 2u);
  EXPECT_EQ(fake(en).calls[1].outputName, "s2");  // not "TempFile"
  EXPECT_EQ(lines("s2.anim"), (Lines{"Viseme s2.pho 800 en", "BlinkEyes 5000"}));

  // The extensions survive the next run.
  ASSERT_TRUE(process(script("<speech system-language=\"en\" id=\"t\">Three</speech>")));
  EXPECT_EQ(processor.outputs, (std::vector<std::string>{"t.anim", "t.wav", "noext"}));
}

// A script of recorded speeches alone: their audio becomes the script's
// speech, named after the last file but not written over it.
TEST_F(SMILProcessorTest, RecordedSpeechesGiveTheirLengthAndName) {
  writeSilence("greet.wav", 500);
  writeSilence("bye.wav", 300);
  ASSERT_TRUE(process(script("<seq system-language=\"en\"><speech file=\"greet.wav\"/>"
                             "<speech file=\"bye.wav\"/></seq>"
                             "<speech-animation channel=\"ivola-face\" affect=\"Sad\" content-id=\"bye\"/>")));
  EXPECT_TRUE(fake(en).calls.empty());
  EXPECT_EQ(processor.outputs[0], "bye_1.anim");
  EXPECT_EQ(lines("bye_1.anim"), (Lines{"Viseme bye_1.pho 800 default", "Expression Sad 500 800 1", "BlinkEyes 5000"}));
  EXPECT_EQ(CWave("bye_1.wav").durationMs, 800);
  EXPECT_EQ(testsupport::readFile("bye_1.pho"), "pau 0.800000\n");
}

TEST_F(SMILProcessorTest, ARecordedFileIsNeverWrittenOver) {
  writeSilence("greet.wav", 500);
  const std::string recorded = testsupport::readFile("greet.wav");
  // The last speech names the output greet, and a speech with that id is
  // spoken: neither synthesis may write greet.wav.
  ASSERT_TRUE(process(script("<seq system-language=\"en\"><speech id=\"greet\">Hello</speech>"
                             "<speech file=\"greet.wav\"/></seq>")));
  ASSERT_EQ(fake(en).calls.size(), 1u);
  EXPECT_EQ(fake(en).calls[0].outputName, "greet_1");
  EXPECT_EQ(processor.outputs[0], "greet_1.anim");
  EXPECT_EQ(lines("greet_1.anim")[0], "Viseme greet_1.pho 1100 en");  // "Hello " and the recorded 500 ms
  EXPECT_NE(errors.find("greet names a recorded speech of the script; writing greet_1 instead."),
            std::string::npos);
  EXPECT_EQ(testsupport::readFile("greet.wav"), recorded);

  // The next free number, whatever spelling the file has.
  writeSilence("greet_1.wav", 100);
  ASSERT_TRUE(process(script("<seq system-language=\"en\"><speech id=\"x\">Hi</speech>"
                             "<speech file=\"./greet_1.wav\"/><speech file=\"greet.wav\"/></seq>")));
  EXPECT_EQ(processor.outputs[0], "greet_2.anim");
}

TEST_F(SMILProcessorTest, Failures) {
  const std::vector<std::string> before = processor.outputs;

  // Broken XML: nothing is written.
  EXPECT_FALSE(process("<smil-agent><speech>"));
  EXPECT_EQ(processor.errorString.rfind(kSyntaxError, 0), 0u) << processor.errorString;
  EXPECT_EQ(processor.lang, "");
  EXPECT_EQ(processor.outputs, before);
  EXPECT_TRUE(std::filesystem::is_empty("."));

  // An unsafe file: refused with its reason.
  EXPECT_FALSE(process(script("<speech system-language=\"en\" file=\"../../etc/x.wav\"/>")));
  EXPECT_NE(processor.errorString.find("the speech file \"../../etc/x.wav\" is absolute or holds"),
            std::string::npos);
  EXPECT_EQ(processor.outputs, before);

  // No speech names the output: the script goes to ".anim" and fails.
  EXPECT_FALSE(process(script("<speech-animation system-language=\"en\" affect=\"Sad\"/><seq system-language=\"en\"/>")));
  EXPECT_EQ(processor.outputs, before);
  EXPECT_NE(processor.errorString, "");
  EXPECT_TRUE(std::filesystem::exists(".anim"));

  // The animation script cannot be written: no stale one is loaded.
  std::filesystem::create_directory("s2.anim");
  EXPECT_FALSE(process(script("<speech system-language=\"en\" id=\"s2\">Hello</speech>")));
  EXPECT_EQ(processor.errorString,
            "cannot write the animation script s2.anim: it is a folder, not a regular file.\n");
  EXPECT_NE(errors.find("SMILManager: cannot write the animation script s2.anim: it is a folder"), std::string::npos);
  EXPECT_EQ(processor.outputs, before);
}

namespace {

// An engine whose synthesis runs out of memory.
class ThrowingEngine : public ITTSEngine {
 public:
  ThrowingEngine() { createVisitor(); }
  void createVisitor() override { visitor = std::make_unique<VisitorSpeech>(); }
  MarkTimeMap synthesize(const std::string&, const std::string&) override { throw std::bad_alloc(); }
};

}  // namespace

// Nothing thrown inside leaves the processor: the run fails with the reason,
// and the next script starts afresh.
TEST_F(SMILProcessorTest, AnExceptionInsideIsAFailureWithItsReason) {
  processor.engines["en"] = std::make_shared<ThrowingEngine>();
  const std::vector<std::string> before = processor.outputs;
  bool ok = true;
  EXPECT_NO_THROW(ok = process(script("<speech system-language=\"en\" id=\"s\">Hello</speech>")));
  EXPECT_FALSE(ok);
  EXPECT_EQ(processor.errorString, "The SMIL-Agent script could not be processed: std::bad_alloc\n");
  EXPECT_EQ(processor.outputs, before);

  processor.engines["en"] = en;
  ASSERT_TRUE(process(script("<speech system-language=\"en\" id=\"t\">Hi</speech>")));
  ASSERT_EQ(fake(en).calls.size(), 1u);
  EXPECT_EQ(fake(en).calls[0].text, "Hi ");
}

TEST_F(SMILProcessorTest, NoEngineForTheLanguage) {
  ASSERT_TRUE(process(script("<speech system-language=\"fr\" id=\"s\">Bonjour</speech>"
                             "<switch><speech-animation channel=\"ivola-face\" affect=\"Joy\" begin=\"1\" dur=\"1\"/>"
                             "</switch>")));
  EXPECT_TRUE(fake(en).calls.empty());
  EXPECT_EQ(processor.outputs[0], "test.anim");
  EXPECT_EQ(processor.lang, "fr");
  EXPECT_EQ(processor.errorString, "Tag switch is not processed in this version!\n");
  EXPECT_EQ(lines("test.anim"), (Lines{"Expression Joy 1000 2000 1", "BlinkEyes 5000"}));
}

TEST_F(SMILProcessorTest, TheListMakesItByType) {
  EXPECT_NE(dynamic_cast<SMILProcessor*>(createScriptProcessor("SMIL", "x").get()), nullptr);
  EXPECT_EQ(createScriptProcessor("smil", "x"), nullptr);
}

// The sample script through the engines of the sample list: espeak-ng's
// speech-API layer for "en" and our it_flite for "it".
class SMILSample : public InTempDir {
 protected:
  void SetUp() override {
    std::filesystem::copy(testsupport::sourceDir() / "data/home/lang", "lang");
#ifdef PARLEX_IT_FLITE
    std::filesystem::create_directory("bin");
    std::filesystem::copy_file(PARLEX_IT_FLITE, "bin/it_flite");
#endif
    std::istringstream list(sampleProcessorList());
    testing::internal::CaptureStderr();
    ASSERT_TRUE(loader.loadFromStream(list));
    ASSERT_EQ(testing::internal::GetCapturedStderr(), "");
    processor = loader.getScriptProcessor("SMIL-Agent");
    ASSERT_NE(dynamic_cast<SMILProcessor*>(processor.get()), nullptr);
  }

  bool process(const std::string& text) {
    testing::internal::CaptureStderr();
    const bool ok = processor->process(text, "TempFile");
    errors = testing::internal::GetCapturedStderr();
    return ok;
  }

  ScriptProcessorLoader loader;
  std::shared_ptr<IScriptProcessor> processor;
  std::string errors;
};

TEST_F(SMILSample, BecomesSpeechPhonemesAndAnAnimationScript) {
  const std::string sample = testsupport::readFile((testsupport::sourceDir() / "data/home/sample.smil").string());
  ASSERT_TRUE(process(sample)) << processor->errorString << errors;
  EXPECT_EQ(errors, "");
  EXPECT_EQ(processor->errorString, "");
  EXPECT_EQ(processor->outputs, std::vector<std::string>{"s2.anim"});
  EXPECT_EQ(processor->lang, "en");

  const CWave wave("s2.wav");
  EXPECT_EQ(wave.sampleRate, 44100u);
  EXPECT_EQ(wave.channelCount, 1u);
  EXPECT_EQ(wave.bitsPerSample, 16u);
  PhoFileReader pho;
  const std::vector<PhonemeDuration> phonemes = pho.load("s2.pho");
  ASSERT_GT(phonemes.size(), 20u);
  EXPECT_NEAR(pho.lastEndMs(), wave.durationMs, 2);
  // The first speech was spoken on its own too; the whole text is longer.
  EXPECT_LT(CWave("s1.wav").durationMs + 500, wave.durationMs);

  const Lines anim = lines("s2.anim");
  ASSERT_EQ(anim.size(), 5u);
  int length = 0;
  ASSERT_EQ(std::sscanf(anim[0].c_str(), "Viseme s2.pho %d en", &length), 1) << anim[0];
  EXPECT_NEAR(length, wave.durationMs, 2);
  int s1End = 0;
  int mark = 0;
  int s2End = 0;
  ASSERT_EQ(std::sscanf(anim[1].c_str(), "Expression SmileClosed 0 %d 0.8", &s1End), 1) << anim[1];
  ASSERT_EQ(std::sscanf(anim[2].c_str(), "Eyes look %d %d 1 LookUp", &mark, &s1End), 2) << anim[2];
  EXPECT_EQ(anim[2], "Eyes look " + std::to_string(mark) + " " + std::to_string(s1End) + " 1 LookUp");
  EXPECT_GT(mark, 1000);  // after "Hello, I am Ivola, your health coach."
  EXPECT_LT(mark + 1000, s1End);
  // The visemes heard: the mark stands where the first sentence's pause ends
  // and the second sentence ("It ...") starts.
  const Lines s1 = lines("s2.pho");
  std::size_t atMark = s1.size();
  double nearest = 1e9;
  for (std::size_t i = 0; i < s1.size(); ++i) {
    double end = 0;
    if (std::sscanf(s1[i].c_str(), "%*d %lf", &end) == 1 && std::abs(end * 1000 - mark) < nearest) {
      nearest = std::abs(end * 1000 - mark);
      atMark = i;
    }
  }
  EXPECT_LT(nearest, 1.5);
  ASSERT_LT(atMark + 1, s1.size());
  EXPECT_EQ(s1[atMark].substr(0, 2), "0 ");
  EXPECT_EQ(s1[atMark + 1].substr(0, 2), "6 ");
  EXPECT_EQ(anim[3].rfind("Head pointing " + std::to_string(s1End) + " ", 0), 0u) << anim[3];
  ASSERT_EQ(std::sscanf(anim[3].c_str(), "Head pointing %*d %d 1 0 0 8", &s2End), 1) << anim[3];
  EXPECT_LT(s1End + 1000, s2End);
  EXPECT_NEAR(s2End, length, 1);  // the blocks end where the speech heard ends
  EXPECT_EQ(anim[4], "BlinkEyes 5000");

  // Every viseme the engine wrote has an alias in the dictionary the Viseme line names.
  PhonemeDictionary dictionaries;
  EXPECT_EQ(dictionaries.load("lang/en.dic"), "en");
  for (const PhonemeDuration& p : phonemes) EXPECT_EQ(dictionaries.getAliases("en").count(p.phoneme), 1u) << p.phoneme;
}

TEST_F(SMILSample, ARecordedFileSurvivesRealSynthesis) {
  writeSilence("greet.wav", 500);
  const std::string recorded = testsupport::readFile("greet.wav");
  ASSERT_TRUE(process(script("<seq system-language=\"en\"><speech id=\"greet\">Hello there.</speech>"
                             "<speech file=\"greet.wav\"/></seq>")));
  EXPECT_EQ(testsupport::readFile("greet.wav"), recorded);
  EXPECT_GT(CWave("greet_1.wav").durationMs, 300);
  EXPECT_EQ(processor->outputs, std::vector<std::string>{"greet_1.anim"});
}

// A recorded file that is a folder reads as no file: the script fails with a
// message and nothing escapes the processor.
TEST_F(SMILSample, AFolderAsRecordedFileIsNoFile) {
  for (const std::string file : {".", "lang", "lang/"}) {
    bool ok = true;
    EXPECT_NO_THROW(ok = process(script("<seq system-language=\"en\"><speech file=\"" + file + "\"/></seq>")))
        << file;
    EXPECT_FALSE(ok) << file;
    EXPECT_NE(processor->errorString, "") << file;
  }
}

// A speech that cannot be heard fails its script with the reason: an Italian
// speech without a synthesiser that speaks it, a recorded file that is not
// there or holds no data, one whose header contradicts itself. Nothing the
// script wrote is left.
namespace {

// A recorded speech of half a second (8 kHz 16-bit mono) as the program
// writes one, with the field at `at` (when not 0) set to the `bytes` value.
std::string recordedWith(std::size_t at, std::uint32_t value, std::size_t bytes) {
  writeSilence("rec.wav", 500);
  std::string file = testsupport::readFile("rec.wav");
  for (std::size_t i = 0; at && i < bytes; ++i) file[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return file;
}

}  // namespace

#ifdef PARLEX_IT_FLITE
TEST_F(SMILSample, ASpeechThatCannotBeHeardFailsTheScript) {
  const std::string italian =
      script("<seq><speech system-language=\"en\" id=\"hi\">Hello.</speech>"
             "<speech system-language=\"it\" id=\"ciao\">Ciao, come stai?</speech>"
             "<speech system-language=\"en\" id=\"bye\">Goodbye.</speech></seq>");
  const std::string recorded = script("<seq system-language=\"en\"><speech id=\"hi\">Hello.</speech>"
                                      "<speech file=\"rec.wav\"/><speech id=\"bye\">Goodbye.</speech></seq>");
  const std::string noData = recordedWith(0, 0, 0).substr(0, 36);
  const char* const failing = "#!/bin/sh\nexit 1\n";
  const std::string sleeping = testsupport::sleepingScript(3600);
  // A run that does not end is ended sooner than it would be for real.
  dynamic_cast<ItalianFlite&>(*processor->engines.at("it")).timeLimitMs = 500;
  const char* const ciao = "the speech ciao cannot be heard: ";
  const struct {
    const char* what;
    const std::string& text;
    const char* itFlite;  // the program bin/it_flite: null for none, empty for ours
    std::string rec;      // rec.wav: empty for none
    std::string reason;   // in the error string
    int madeMs = -1;      // made.wav for kStandInItFlite: -1 for none
  } cases[] = {
      {"no it_flite", italian, nullptr, "", ciao},
      {"an it_flite that fails", italian, failing, "", std::string(ciao) + "it_flite exited with code 1;"},
      {"an it_flite that writes no WAVE", italian, kStandInItFlite, "",
       std::string(ciao) + "it_flite exited with 0, but there is no ciao.wav;"},
      {"an it_flite that writes a WAVE without samples", italian, kStandInItFlite, "",
       std::string(ciao) + "it_flite exited with 0, but ciao.wav holds no samples;", 0},
      {"an it_flite that writes 100 ms for 3.4 s", italian, kStandInItFlite, "",
       std::string(ciao) + "it_flite exited with 0, but ciao.wav lasts 100 ms where its phonemes last 3400 ms;", 100},
      {"an it_flite that never ends", italian, sleeping.c_str(), "",
       std::string(ciao) + "it_flite was still running after its time limit of 0.5 seconds and was ended;"},
      {"no recorded file", recorded, "", "", "rec.wav cannot be heard: it does not exist"},
      {"a format and no data", recorded, "", noData, "rec.wav cannot be heard: it has no data chunk"},
      {"a byte rate of 2x", recorded, "", recordedWith(28, 32000, 4), "byte rate 32000 contradicts"},
      {"a byte rate of 1/2", recorded, "", recordedWith(28, 8000, 4), "byte rate 8000 contradicts"},
      {"a byte rate of 1", recorded, "", recordedWith(28, 1, 4), "byte rate 1 contradicts"},
      {"a block align of 4", recorded, "", recordedWith(32, 4, 2), "block align 4 contradicts"},
      {"zero channels", recorded, "", recordedWith(22, 0, 2), "it has 0 channels"},
      {"a zero rate", recorded, "", recordedWith(24, 0, 4), "its sample rate is 0"},
      {"zero bits", recorded, "", recordedWith(34, 0, 2), "its samples have 0 bits"},
      {"a rate of 4e9", recorded, "", recordedWith(24, 4000000000u, 4), "byte rate 16000 contradicts"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove("rec.wav");
    if (!c.rec.empty()) testsupport::writeFile("rec.wav", c.rec);
    std::filesystem::remove("made.wav");
    if (c.madeMs >= 0) {
      ASSERT_NO_FATAL_FAILURE(writeMadeWave(static_cast<unsigned>(c.madeMs)));
    }
    std::filesystem::remove("bin/it_flite");
    if (c.itFlite && *c.itFlite) {
      testsupport::writeFile("bin/it_flite", c.itFlite);
      std::filesystem::permissions("bin/it_flite", std::filesystem::perms::owner_all);
    } else if (c.itFlite) {
      std::filesystem::copy_file(PARLEX_IT_FLITE, "bin/it_flite");
    }
    const std::vector<std::string> before = processor->outputs;
    EXPECT_FALSE(process(c.text));
    EXPECT_NE(processor->errorString.find(c.reason), std::string::npos) << processor->errorString;
    EXPECT_NE(processor->errorString.find("the script is refused"), std::string::npos) << processor->errorString;
    EXPECT_EQ(processor->outputs, before);
    if (&c.text == &italian) {
      EXPECT_NE(errors.find("An error occured while trying to synthesize speech using italian flite\n"),
                std::string::npos)
          << errors;
    }
    for (const char* file : {"hi.wav", "hi.pho", "ciao.wav", "ciao.pho", "bye.wav", "bye.pho", "bye.anim"})
      EXPECT_FALSE(std::filesystem::exists(file)) << file;
    if (c.itFlite == sleeping.c_str()) {
      EXPECT_TRUE(testsupport::pidFileEnded("fg.pid"));
      EXPECT_TRUE(testsupport::pidFileEnded("bg.pid"));
    }
  }
}
#endif

// A begin time far into the script would put hours of silence before the
// words: the script's time line passes the 20 minutes a script may last, so
// the script is refused with the reason, and nothing it wrote is left.
TEST_F(SMILSample, SpeechPastTwentyMinutesIsRefusedAndLeavesNothing) {
  for (const std::string begin : {"1:00:00", "100:00:00"}) {
    EXPECT_FALSE(process(script("<seq system-language=\"en\"><speech id=\"s1\" begin=\"" + begin +
                                "\">Hello.</speech></seq>")))
        << begin;
    EXPECT_NE(processor->errorString.find("past the 20 minutes a script may last; the script is refused."),
              std::string::npos)
        << begin << processor->errorString;
    for (const char* file : {"s1.wav", "s1.pho", "s1.anim"}) EXPECT_FALSE(std::filesystem::exists(file)) << file;
  }
}

// A text whose speech would pass the limit (lowered here to 1.5 s) is refused
// as the engine refuses it, and the script with it.
TEST_F(SMILSample, TextWhoseSpeechPassesTheLimitRefusesTheScript) {
  const LoweredSpeechLimit limit(1500);
  const bool ok = process(script("<seq system-language=\"en\"><speech id=\"hi\">Hi.</speech><speech id=\"long\">"
                                 "Hello, I am Ivola, your health coach. It is good to see you again.</speech></seq>"));
  EXPECT_FALSE(ok);
  EXPECT_EQ(processor->errorString, "the speech long would last more than 1500 ms; the script is refused.\n");
  for (const char* file : {"hi.wav", "hi.pho", "long.wav", "long.pho", "long.anim"})
    EXPECT_FALSE(std::filesystem::exists(file)) << file;
}

// A mark takes its time from the words and pauses espeak-ng places around it;
// text before it that is not ASCII (letters with accents, a typographic
// apostrophe) moves none of them.
TEST_F(SMILSample, AMarkAfterTextThatIsNotAsciiStandsWhereItsAsciiTwinStands) {
  const auto repeated = [](const std::string& words) {
    std::string text;
    for (int i = 0; i < 10; ++i) text += words + " ";
    return text;
  };
  const auto markAt = [&](const std::string& before) {
    const bool ok = process(script("<speech system-language=\"en\" id=\"s\">" + before +
                                   "First sentence ends here. Second sentence is this one. <mark id=\"m\"/> "
                                   "Third sentence starts.</speech>"
                                   "<action channel=\"ivola-eyes\" action-type=\"look\" content-id=\"s\" "
                                   "content-begin=\"m\"><parameter>LookUp</parameter></action>"));
    EXPECT_TRUE(ok) << processor->errorString << errors;
    const Lines anim = lines("s.anim");
    int at = -1;
    EXPECT_TRUE(anim.size() == 3u && std::sscanf(anim[1].c_str(), "Eyes look %d", &at) == 1) << anim.size();
    return at;
  };
  struct Case {
    const char* text;
    const char* twin;
  } cases[] = {
      {"R\u00e9sum\u00e9 caf\u00e9 na\u00efve", "Resume cafe naive"},
      {"Anna\u2019s and Tom\u2019s", "Anna's and Tom's"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const int twin = markAt(repeated(c.twin));
    const int at = markAt(repeated(c.text));
    EXPECT_GT(twin, 10000);  // after the thirty words and the two sentences
    EXPECT_NEAR(at, twin, 40);
  }
}

#ifdef PARLEX_IT_FLITE
TEST_F(SMILSample, ItalianThroughItFlite) {
  ASSERT_TRUE(process(script("<speech system-language=\"it\" id=\"ciao\">Ciao, come stai?</speech>")))
      << processor->errorString << errors;
  EXPECT_EQ(processor->lang, "it");
  PhoFileReader pho;
  const std::vector<PhonemeDuration> phonemes = pho.load("ciao.pho");
  ASSERT_FALSE(phonemes.empty());
  const Lines anim = lines("ciao.anim");
  ASSERT_EQ(anim.size(), 2u);
  EXPECT_EQ(anim[0], "Viseme ciao.pho " + std::to_string(pho.lastEndMs()) + " it");
  PhonemeDictionary dictionaries;
  EXPECT_EQ(dictionaries.load("lang/it.dic"), "it");
  for (const PhonemeDuration& p : phonemes) EXPECT_EQ(dictionaries.getAliases("it").count(p.phoneme), 1u) << p.phoneme;
}
#endif

#ifdef PARLEX_IT_FLITE
// it_flite reports no marks: a gesture from one mark of an Italian speech to
// another spans the speech, from its begin to its end.
TEST_F(SMILSample, AGestureBetweenMarksThatAreNotHeardSpansItsSpeech) {
  ASSERT_TRUE(process(script("<seq system-language=\"it\"><speech id=\"a\">Buongiorno.</speech>"
                             "<speech id=\"s\">Ciao <mark id=\"m1\"/> come stai <mark id=\"m2\"/> oggi?</speech>"
                             "</seq><action channel=\"ivola-head\" action-type=\"nod\" content-id=\"s\" "
                             "content-begin=\"m1\" content-end=\"m2\"><parameter>1</parameter>"
                             "<parameter>0</parameter><parameter>0</parameter></action>")))
      << processor->errorString << errors;
  const Lines anim = lines("s.anim");
  ASSERT_EQ(anim.size(), 3u);
  int length = 0;
  ASSERT_EQ(std::sscanf(anim[0].c_str(), "Viseme s.pho %d it", &length), 1) << anim[0];
  float begin = 0;
  float end = 0;
  ASSERT_EQ(std::sscanf(anim[1].c_str(), "Head nod %f %f 1 1 0 0", &begin, &end), 2) << anim[1];
  EXPECT_GT(begin, 500.0f);  // after "Buongiorno."
  EXPECT_LT(begin + 500.0f, end);
  EXPECT_NEAR(end, length, 1.0f);  // the end of the speech heard
}

// A speech with no words to say is a speech of no length, in either language.
TEST_F(SMILSample, ASpeechOfNoWordsHasNoLength) {
  for (const std::string language : {"en", "it"}) {
    SCOPED_TRACE(language);
    ASSERT_TRUE(process(script("<seq system-language=\"" + language +
                               "\"><speech id=\"k1\">Buongiorno.</speech><speech id=\"k2\"><mark id=\"m\"/>"
                               "</speech><speech id=\"k3\">Grazie.</speech></seq>"
                               "<action channel=\"ivola-head\" action-type=\"nod\" content-id=\"k2\" "
                               "content-begin=\"m\"><parameter>1</parameter><parameter>0</parameter>"
                               "<parameter>0</parameter></action>"
                               "<speech-animation channel=\"ivola-face\" affect=\"Sad\" content-id=\"k3\"/>")))
        << processor->errorString << errors;
    EXPECT_EQ(processor->errorString, "");
    EXPECT_FALSE(std::filesystem::exists("k2.wav"));
    const Lines anim = lines("k3.anim");
    ASSERT_EQ(anim.size(), 4u);
    float begin = 0;
    float end = 0;
    float k3 = 0;
    ASSERT_EQ(std::sscanf(anim[1].c_str(), "Head nod %f %f", &begin, &end), 2) << anim[1];
    ASSERT_EQ(std::sscanf(anim[2].c_str(), "Expression Sad %f", &k3), 1) << anim[2];
    EXPECT_GT(begin, 300.0f);  // where "Buongiorno." ends
    EXPECT_EQ(end, begin);
    EXPECT_EQ(k3, begin);  // the next speech begins there
  }
}
#endif

#ifdef PARLEX_IT_FLITE
// The Italian speeches of a script are spoken by one run of it_flite, each
// into files of its own, and the whole text holds each as it was spoken.
TEST_F(SMILSample, TheItalianSpeechesOfAScriptAreSpokenByOneRun) {
  const std::string real = std::filesystem::absolute("bin/it_flite.real").string();
  std::filesystem::rename("bin/it_flite", real);
  testsupport::writeFile("bin/it_flite", "#!/bin/sh\necho run >> runs.log\nexec '" + real + "' \"$@\"\n");
  std::filesystem::permissions("bin/it_flite", std::filesystem::perms::owner_all);
  ASSERT_TRUE(process(script("<seq><speech system-language=\"it\" id=\"a\">Ciao.</speech>"
                             "<speech system-language=\"en\" id=\"e\">Hello there.</speech>"
                             "<speech system-language=\"it\" id=\"b\">Come stai oggi, amico mio?</speech>"
                             "<speech system-language=\"it\" id=\"c\">Bene.</speech></seq>")))
      << processor->errorString << errors;
  EXPECT_EQ(testsupport::readFile("runs.log"), "run\n");
  const std::int32_t a = CWave("a.wav").durationMs;
  const std::int32_t e = CWave("e.wav").durationMs;
  const std::int32_t b = CWave("b.wav").durationMs;
  EXPECT_GT(a, 200);
  EXPECT_GT(b, a + 500);
  // The whole text (named after the last speech) is the four one after another.
  const std::int32_t whole = CWave("c.wav").durationMs;
  EXPECT_GT(whole, a + e + b);
  EXPECT_LT(whole, a + e + b + 2000);
}
#endif

#ifdef PARLEX_IT_FLITE
// An Italian speech longer than one argument can carry is refused with the
// reason, before it_flite is started, and so is its script.
TEST_F(SMILSample, AnItalianSpeechPastOneArgumentIsRefusedWithItsReason) {
  std::string text;
  while (text.size() < 140000) text += "Buongiorno, come stai oggi? ";
  // Far longer than 20 minutes of speech: the script is refused.
  EXPECT_FALSE(process(script("<speech system-language=\"it\" id=\"lungo\">" + text + "</speech>")));
  EXPECT_NE(errors.find("more than the 131071 that it_flite takes as its text argument; it is not spoken."),
            std::string::npos)
      << errors;
  EXPECT_EQ(processor->errorString, "the speech lungo would last more than 20 minutes; the script is refused.\n");
  EXPECT_FALSE(std::filesystem::exists("lungo.wav"));
  EXPECT_FALSE(std::filesystem::exists("lungo.anim"));
}
#endif

// The speeches of a long script, as heard in the whole text's audio, begin
// where the animation script begins their blocks, and each sounds and moves
// the lips as it did spoken alone. Where a speech is heard is read from the
// whole text's files: its first phoneme that is not a pause (counted by the
// phonemes of the speeches before it, each as it was spoken alone), and the
// place in the audio that holds its samples.
namespace {

struct Phone {
  std::string symbol;
  double start, end;  // ms
};

std::vector<Phone> phones(const std::string& file) {
  std::istringstream in(testsupport::readFile(file));
  in.imbue(std::locale::classic());
  std::vector<Phone> found;
  std::string symbol;
  double end = 0;
  double start = 0;
  while (in >> symbol >> end) {
    found.push_back({symbol, start, end * 1000});
    start = end * 1000;
  }
  return found;
}

// The phonemes that are not pauses (by the dictionary: "Rest" shows a pause).
std::vector<Phone> sounds(const std::vector<Phone>& all, const PhonemeDictionary::AliasTable& aliases) {
  std::vector<Phone> found;
  for (const Phone& p : all) {
    const auto alias = aliases.find(p.symbol);
    if (alias == aliases.end() || alias->second != "Rest") found.push_back(p);
  }
  return found;
}

// The wave at another sample rate, as the whole text converts a speech to its rate.
CWave resampled(const CWave& wave, std::uint32_t rate) {
  if (wave.sampleRate == rate) return wave;
  std::vector<std::int16_t> in(wave.samples.size() / 2);
  for (std::size_t i = 0; i < in.size(); ++i)
    in[i] = static_cast<std::int16_t>(wave.samples[2 * i] | (wave.samples[2 * i + 1] << 8));
  std::vector<std::int16_t> out;
  platform::Resampler resampler(wave.sampleRate, rate);
  resampler.push(in.data(), in.size(), out);
  resampler.flush(out);
  CWave result(wave);
  const std::vector<unsigned char> bytes = platform::pcm16Bytes(out.data(), out.size());
  result.samples.assign(bytes.begin(), bytes.end());
  result.sampleRate = rate;
  return result;
}

// The ms at which the first 50 ms of sound of `alone` (converted to the rate
// of `whole`) stand in `whole`, searched within 100 ms of `nearMs`; -1 when
// they are not there.
double placeOf(const CWave& own, const CWave& whole, double nearMs) {
  const CWave alone = resampled(own, whole.sampleRate);
  const auto byteAt = [&](double ms) { return 2 * static_cast<std::size_t>(std::max(0.0, ms) * whole.sampleRate / 1000); };
  std::size_t ownLead = 0;  // in samples, at the speech's own rate
  while (2 * ownLead + 1 < own.samples.size() && own.samples[2 * ownLead] == 0 && own.samples[2 * ownLead + 1] == 0)
    ++ownLead;
  const std::size_t lead = 2 * platform::Resampler::map(ownLead, own.sampleRate, whole.sampleRate);
  const std::size_t n = byteAt(50);
  if (alone.sampleRate != whole.sampleRate || lead + n > alone.samples.size()) return -1;
  for (std::size_t at = byteAt(nearMs - 100); at <= byteAt(nearMs + 100) && at + n <= whole.samples.size(); at += 2)
    if (std::memcmp(&whole.samples[at], &alone.samples[lead], n) == 0) return at * 500.0 / whole.sampleRate;
  return -1;
}

}  // namespace

TEST_F(SMILSample, LongScriptsBeginEachSpeechWhereItsBlocksBegin) {
  struct Case {
    std::string name;
    std::string text;
    std::string dictionary;  // that the Viseme line names
  };
  const std::vector<Case> cases{
      {"en", longScript("en"), "en"},
#ifdef PARLEX_IT_FLITE
      {"it", longScript("it"), "it"},
      // Each speech in its own voice, at the highest rate of the two engines;
      // the phonemes of both engines, named to the dictionary of both.
      {"en and it in turn", mixedScript(), VisitorAnim::kNoLanguage},
#endif
  };
  PhonemeDictionary dictionaries;
  ASSERT_EQ(dictionaries.load("lang/en.dic"), "en");
  ASSERT_EQ(dictionaries.load("lang/it.dic"), "it");
  ASSERT_EQ(dictionaries.load("lang/default.dic"), VisitorAnim::kNoLanguage);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t count = 20;
    ASSERT_TRUE(process(c.text)) << processor->errorString << errors;
    const std::string base = "s" + std::to_string(count - 1);  // whose own files the whole text's replace

    // The blocks: one expression per speech, in order.
    const Lines anim = lines(base + ".anim");
    const std::vector<int> begins = timesIn(anim, "Expression SmileClosed %d");
    ASSERT_EQ(begins.size(), count);
    ASSERT_FALSE(anim.empty());
    EXPECT_EQ(anim[0].substr(anim[0].rfind(' ') + 1), c.dictionary);

    const CWave wave(base + ".wav");
    EXPECT_EQ(wave.sampleRate, c.name == "it" ? 22050u : 44100u);
    const std::vector<Phone> all = phones(base + ".pho");
    ASSERT_FALSE(all.empty());
    EXPECT_NEAR(all.back().end, wave.samples.size() * 500.0 / wave.sampleRate, 1.0);
    const PhonemeDictionary::AliasTable& aliases = dictionaries.getAliases(c.dictionary);
    for (const Phone& p : all) EXPECT_EQ(aliases.count(p.symbol), 1u) << p.symbol;
    const std::vector<Phone> whole = sounds(all, aliases);
    std::size_t first = 0;  // the speech's first sound in the whole text
    for (std::size_t k = 0; k < count; ++k) {
      SCOPED_TRACE("speech " + std::to_string(k));
      ASSERT_LT(first, whole.size());
      EXPECT_NEAR(whole[first].start, begins[k], 40.0);
      if (k + 1 == count) break;
      const std::string own = "s" + std::to_string(k);
      EXPECT_NEAR(placeOf(CWave(own + ".wav"), wave, begins[k]), begins[k], 40.0);
      // The same sounds at the same times as alone.
      const std::vector<Phone> alone = sounds(phones(own + ".pho"), aliases);
      ASSERT_LE(first + alone.size(), whole.size());
      for (std::size_t i = 0; i < alone.size(); ++i) {
        ASSERT_EQ(whole[first + i].symbol, alone[i].symbol) << "sound " << i;
        EXPECT_NEAR(whole[first + i].start - whole[first].start, alone[i].start - alone[0].start, 1.0) << i;
      }
      first += alone.size();
    }
  }
}

// The same words, with a mark in their middle, in the first and the sixth
// speech of a script: the gesture on the mark stands equally far into each
// speech as heard.
TEST_F(SMILSample, AGestureOnAMarkStandsEquallyFarIntoTheFirstAndTheSixthSpeech) {
  const std::vector<std::string>& sentences = longScriptSentences("en");
  std::string body = "<seq system-language=\"en\">";
  for (std::size_t k = 1; k <= 6; ++k) {
    const std::string id = "s" + std::to_string(k);
    const std::string words = k == 1 || k == 6 ? sentences[10] + " <mark id=\"m\"/> " + sentences[11]
                                               : sentences[k] + " <mark id=\"m\"/> " + sentences[k + 6];
    body += "<par>" + expressedSpeech(id, words) +
            "<action channel=\"ivola-eyes\" action-type=\"look\" content-id=\"" + id +
            "\" content-begin=\"m\"><parameter>LookUp</parameter></action></par>";
  }
  ASSERT_TRUE(process(script(body + "</seq>"))) << processor->errorString << errors;
  const Lines anim = lines("s6.anim");
  const std::vector<int> speeches = timesIn(anim, "Expression SmileClosed %d");
  const std::vector<int> gestures = timesIn(anim, "Eyes look %d");
  ASSERT_EQ(speeches.size(), 6u);
  ASSERT_EQ(gestures.size(), 6u);
  EXPECT_GT(gestures[0] - speeches[0], 1000);  // after "Let us look at your steps today."
  // espeak-ng times a text a little differently by what it spoke before
  // (some 50 ms over these words when a long script came first).
  EXPECT_NEAR(gestures[5] - speeches[5], gestures[0] - speeches[0], 60);
  for (std::size_t k = 0; k < 6; ++k) EXPECT_LT(gestures[k] - speeches[k], gestures[0] - speeches[0] + 2000) << k;

  // Exactly: each gesture stands in the pause between its speech's two
  // sentences, as the whole text's phonemes have it.
  PhonemeDictionary dictionaries;
  ASSERT_EQ(dictionaries.load("lang/en.dic"), "en");
  const PhonemeDictionary::AliasTable aliases = dictionaries.getAliases("en");
  const std::vector<Phone> all = phones("s6.pho");
  ASSERT_FALSE(all.empty());
  for (std::size_t k = 0; k < 6; ++k) {
    SCOPED_TRACE("speech " + std::to_string(k + 1));
    const double from = speeches[k];
    const double to = k + 1 < 6 ? speeches[k + 1] : all.back().end;
    // The longest stretch of rest within the speech.
    double restStart = 0, restEnd = 0, start = -1;
    for (const Phone& p : all) {
      const auto alias = aliases.find(p.symbol);
      const bool rest = alias != aliases.end() && alias->second == "Rest" && p.start >= from && p.end <= to;
      if (!rest) {
        start = -1;
        continue;
      }
      if (start < 0) start = p.start;
      if (p.end - start > restEnd - restStart) {
        restStart = start;
        restEnd = p.end;
      }
    }
    EXPECT_GT(restEnd - restStart, 100.0) << "no pause between the sentences";
    EXPECT_GE(gestures[k], restStart - 1.0);
    EXPECT_LE(gestures[k], restEnd + 1.0);
  }
}

// Speeches that share a begin are heard one after the other, and each block
// that such a speech times begins where it is heard.
TEST_F(SMILSample, SpeechesOfOneParAreEachHeardWhereTheirBlocksBegin) {
  const std::vector<std::string>& sentences = longScriptSentences("en");
  std::string body = "<seq system-language=\"en\"><par>";
  for (std::size_t k = 0; k < 3; ++k) {
    body += expressedSpeech("s" + std::to_string(k), sentences[k]);
  }
  ASSERT_TRUE(process(script(body + "</par><speech id=\"end\">Bye.</speech></seq>")))
      << processor->errorString << errors;
  const std::vector<int> begins = timesIn(lines("end.anim"), "Expression SmileClosed %d");
  ASSERT_EQ(begins.size(), 3u);
  const CWave whole("end.wav");
  for (std::size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    if (k > 0) {
      EXPECT_GT(begins[k], begins[k - 1] + 1000);
    }
    EXPECT_NEAR(placeOf(CWave("s" + std::to_string(k) + ".wav"), whole, begins[k]), begins[k], 2.0);
  }
}

// Through the real engine: speeches of a par with begins of their own are
// heard one after another, and each block a speech times ends where its sound
// ends in the whole text; blocks before their speech, in the par before it,
// stand where the blocks after it stand.
TEST_F(SMILSample, BlocksEndWhereTheirSpeechIsHeardToWhereverTheyStand) {
  const std::vector<std::string>& sentences = longScriptSentences("en");
  const auto look = [](const char* keyframe) {
    return std::string("<action channel=\"ivola-eyes\" action-type=\"look\" content-id=\"s3\" content-begin=\"m\">"
                       "<parameter>") + keyframe + "</parameter></action>";
  };
  const std::string body =
      "<seq system-language=\"en\"><par>" + expressedSpeech("s0", sentences[0] + " " + sentences[1]) +
      expressedSpeech("s1\" begin=\"2.5s", sentences[2]) + expressedSpeech("s2\" begin=\"0.2s", sentences[3]) +
      look("LookRight") + "<speech-animation channel=\"ivola-face\" affect=\"Sad\" content-id=\"s3\"/></par><par>" +
      expressedSpeech("s3", sentences[10] + " <mark id=\"m\"/> " + sentences[11]) + look("LookLeft") +
      "<speech-animation channel=\"ivola-face\" affect=\"Sad\" content-id=\"s3\"/></par>"
      "<speech id=\"end\">Bye.</speech></seq>";
  ASSERT_TRUE(process(script(body))) << processor->errorString << errors;
  const Lines anim = lines("end.anim");
  // The begin and end of the lines "<head> <begin> <end> <tail>".
  const auto times = [&](const std::string& head, const std::string& tail) {
    std::vector<std::pair<double, double>> found;
    for (const std::string& line : anim) {
      float begin = 0, end = 0;
      const bool ends = line.size() > tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
      if (ends && std::sscanf(line.c_str(), (head + " %f %f").c_str(), &begin, &end) == 2)
        found.emplace_back(begin, end);
    }
    return found;
  };
  const auto speeches = times("Expression SmileClosed", " 1");
  const auto sad = times("Expression Sad", " 1");
  const auto right = times("Eyes look", " 1 LookRight");
  const auto left = times("Eyes look", " 1 LookLeft");
  ASSERT_EQ(speeches.size(), 4u);
  ASSERT_EQ(sad.size(), 2u);
  ASSERT_EQ(right.size(), 1u);
  ASSERT_EQ(left.size(), 1u);
  const CWave whole("end.wav");
  for (std::size_t k = 0; k < 4; ++k) {
    SCOPED_TRACE("speech " + std::to_string(k));
    // Its own audio without the silence it was spoken with before it.
    const CWave own("s" + std::to_string(k) + ".wav");
    std::size_t lead = 0;
    while (2 * lead + 1 < own.samples.size() && own.samples[2 * lead] == 0 && own.samples[2 * lead + 1] == 0) ++lead;
    const double soundMs = (own.samples.size() / 2 - lead) * 1000.0 / own.sampleRate;
    const double begin = speeches[k].first;
    EXPECT_NEAR(placeOf(own, whole, begin), begin, 2.0);
    EXPECT_NEAR(speeches[k].second - begin, soundMs, 2.0);
    // The speeches of the par are each heard once the one before has ended.
    if (k > 0 && k < 3) {
      EXPECT_NEAR(begin, speeches[k - 1].second, 1.0);
    }
  }
  EXPECT_EQ(sad[0], speeches[3]);
  EXPECT_EQ(sad[1], speeches[3]);
  EXPECT_EQ(right, left);
  EXPECT_GT(left[0].first, speeches[3].first + 1000);  // after "Let us look at your steps today."
  EXPECT_EQ(left[0].second, speeches[3].second);
}

TEST(SMILPlaceholderLanguage, ItsDictionaryShipsWithEveryPhonemeOfBothEngines) {
  PhonemeDictionary dictionaries;
  const std::string lang = (testsupport::sourceDir() / "data/home/lang/").string();
  ASSERT_EQ(dictionaries.load(lang + "default.dic"), VisitorAnim::kNoLanguage);
  ASSERT_EQ(dictionaries.load(lang + "en.dic"), "en");
  ASSERT_EQ(dictionaries.load(lang + "it.dic"), "it");
  PhonemeDictionary::AliasTable both = dictionaries.getAliases("en");
  for (const auto& entry : dictionaries.getAliases("it")) both.insert(entry);
  EXPECT_EQ(dictionaries.getAliases(VisitorAnim::kNoLanguage), both);
}
