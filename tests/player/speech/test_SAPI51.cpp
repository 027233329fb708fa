// The "SAPI51" engine over the speech-API layer: real synthesis into the two
// files, the timing lines of given events, settings files and failures.

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/SpeechApi.h"
#include "player/speech/SAPI51.h"
#include "player/speech/Wave.h"
#include "support/TestSupport.h"

using namespace platform::sapi;

namespace {

// One line of a .pho file: a viseme number and its end time in seconds.
struct PhoLine {
  int viseme;
  double end;
};

std::vector<PhoLine> readPhoLines(const std::string& file) {
  std::istringstream in(testsupport::readFile(file));
  // The classic locale makes "0.1" parse with a dot whatever the global locale is; reading stops
  // at the first line that does not parse.
  in.imbue(std::locale::classic());
  std::vector<PhoLine> lines;
  PhoLine l;
  while (in >> l.viseme >> l.end) lines.push_back(l);
  return lines;
}

// A voice that reports what it is told to, recording what it was asked to speak.
class ScriptedVoice : public ISpVoice {
 public:
  std::vector<SPEVENT> events;
  // When false, Speak queues none of the events, so the engine's wait for a notification never
  // ends on its own.
  bool signal = true;
  std::u16string spoken;
  std::shared_ptr<ISpStream> output;

  HRESULT SetNotifyWin32Event() override {
    queue_.enableNotify();
    return S_OK;
  }
  HRESULT SetInterest(ULONGLONG a, ULONGLONG b) override {
    queue_.setInterest(a, b);
    return S_OK;
  }
  HRESULT SetVoice(const std::shared_ptr<ISpObjectToken>&) override { return S_OK; }
  HRESULT SetOutput(const std::shared_ptr<ISpStream>& s, bool) override {
    output = s;
    return S_OK;
  }
  // The text is kept as the UTF-16 that the engine passed; the events are pushed in order and then
  // cleared, so each is delivered by one Speak only.
  HRESULT Speak(const char16_t* text, DWORD, ULONG*) override {
    spoken = text;
    if (signal)
      for (SPEVENT& e : events) queue_.push(e);
    events.clear();
    return S_OK;
  }
  // The wait, event fetch and notify setup all go to the one SpEventQueue, which holds what Speak
  // pushed.
  HRESULT WaitForNotifyEvent(DWORD ms) override { return queue_.wait(ms); }
  HRESULT GetEvents(ULONG n, SPEVENT* e, ULONG* got) override { return queue_.get(n, e, got); }
  HRESULT GetStatus(SPVOICESTATUS* s) override {
    *s = SPVOICESTATUS{};
    return S_OK;
  }

 private:
  SpEventQueue queue_;
};

class SAPI51Test : public ::testing::Test {
 protected:
  void SetUp() override {
    // The engine finds its settings file under lang/ in the working directory, which here is the
    // temporary folder, so the shipped sapi_en.ini is copied there.
    std::filesystem::create_directory(dir.path() / "lang");
    std::filesystem::copy_file(testsupport::sourceDir() / "data/home/lang/sapi_en.ini",
                               dir.path() / "lang/sapi_en.ini");
  }
  // Clearing the factory lets later tests use a real voice again.
  void TearDown() override { setVoiceFactoryForTesting({}); }

  std::shared_ptr<ScriptedVoice> scripted() {
    auto voice = std::make_shared<ScriptedVoice>();
    // The factory hands back this same voice each time, so the test can give it events beforehand
    // and read what it was asked to speak afterwards.
    setVoiceFactoryForTesting([voice] { return voice; });
    return voice;
  }

  testsupport::TempDir dir;
  testsupport::ScopedCwd cwd{dir.path()};
};

}  // namespace

TEST_F(SAPI51Test, HelloWorldIntoAWaveAndVisemeLinesOfItsLength) {
  SAPI51 engine("sapi_en.ini");
  EXPECT_EQ(engine.requiredAttributes, u"Language=409;Gender=Female");
  EXPECT_EQ(engine.optionalAttributes, u"Age=Adult");
  ASSERT_TRUE(engine.visitor);
  const VisitorSpeech& visitor = *engine.visitor;
  EXPECT_EQ(typeid(visitor), typeid(VisitorSAPISpeech));

  const MarkTimeMap marks = engine.synthesize("Hello world", "hello");
  EXPECT_TRUE(marks.empty());
  const CWave wave("hello.wav");
  EXPECT_EQ(std::string(wave.riffId.data(), 4), "RIFF");
  EXPECT_EQ(wave.sampleRate, 44100u);
  EXPECT_EQ(wave.channelCount, 1);
  EXPECT_EQ(wave.bitsPerSample, 16);
  // 16-bit mono is 2 bytes per sample: for instance, 88200 data bytes are 44100 samples, or 1000
  // ms at 44100 Hz.
  const double audioMs = wave.dataSize / 2 * 1000.0 / 44100.0;
  EXPECT_GT(audioMs, 500.0);

  const std::vector<PhoLine> lines = readPhoLines("hello.pho");
  ASSERT_GE(lines.size(), 6u);
  double previous = 0.0;
  for (const PhoLine& l : lines) {
    EXPECT_GE(l.viseme, 0);
    EXPECT_LE(l.viseme, 21);
    EXPECT_GT(l.end, previous);
    previous = l.end;
  }
  // The viseme lines cover the whole audio: the last end time matches the WAVE's length to within
  // 1 ms, and so does the engine's duration.
  EXPECT_NEAR(lines.back().end * 1000.0, audioMs, 1.0);
  EXPECT_NEAR(engine.durationMs, audioMs, 1.0);
}

TEST_F(SAPI51Test, BookmarksStandOnVisemeBoundaries) {
  SAPI51 engine("sapi_en.ini");
  // This is the SAPI markup that VisitorSAPISpeech makes from a Hello-world speech with the mark
  // m1.
  const MarkTimeMap marks =
      engine.synthesize("Hello <BOOKMARK MARK=\"s1m1\"/>  <silence msec=\"300\"/> world ", "marked");
  ASSERT_EQ(marks.count("s1m1"), 1u);
  const float at = marks.at("s1m1");
  EXPECT_GT(at, 150.0f);
  bool onBoundary = false;
  for (const PhoLine& l : readPhoLines("marked.pho"))
    onBoundary = onBoundary || std::fabs(l.end * 1000.0 - at) < 0.01;
  EXPECT_TRUE(onBoundary) << at;
}

TEST_F(SAPI51Test, GivenEventsGiveTheTimingLines) {
  auto voice = scripted();
  // The viseme lengths 100, 150, 200 and 70000 ms add up to the end times 0.1, 0.25, 0.45 and
  // 70.45 s; both bookmarks come after 450 ms.
  voice->events = {makeVisemeEvent(0, 100, 11, 0), makeVisemeEvent(11, 150, 0, 0), makeVisemeEvent(0, 200, 0, 0),
                   makeBookmarkEvent(u"s1m\u00e9", 0), makeBookmarkEvent(u"s1m\u00e9", 0),
                   makeVisemeEvent(0, 70000, 0, 0), makeEndInputEvent(0)};
  SAPI51 engine("sapi_en.ini");
  const MarkTimeMap marks = engine.synthesize("perch\xC3\xA9 \xC3\xA8 cos\xC3\xAC", "given");
  EXPECT_EQ(voice->spoken, u"perch\u00e9 \u00e8 cos\u00ec");
  EXPECT_EQ(testsupport::readFile("given.pho"), "0 0.1\n11 0.25\n0 0.45\n0 70.45\n");
  EXPECT_EQ(engine.durationMs, 70450u);
  ASSERT_EQ(marks.size(), 1u);
  // The two bookmarks give one entry, keyed by the UTF-8 form of the UTF-16 name and set at 450
  // ms.
  EXPECT_EQ(marks.at("s1m\xC3\xA9"), 450.0f);
  EXPECT_EQ(engine.getMarks(), marks);
}

TEST_F(SAPI51Test, SettingsFiles) {
  // The CRLF ending is stripped from the value.
  testsupport::writeFile("lang/one.ini", "Language=410\r\n");
  SAPI51 one("one.ini");
  EXPECT_EQ(one.requiredAttributes, u"Language=410");
  EXPECT_EQ(one.optionalAttributes, u"");

  // The first line gives the required attributes and the second the optional ones; the third line
  // shows up in neither, and É comes through as UTF-16.
  testsupport::writeFile("lang/named.ini", "Name=\xC3\x89lodie\r\nGender=Female\r\nignored\n");
  SAPI51 named("named.ini");
  EXPECT_EQ(named.requiredAttributes, u"Name=\u00c9lodie");
  EXPECT_EQ(named.optionalAttributes, u"Gender=Female");

  testing::internal::CaptureStderr();
  // With no settings file the attributes stay empty, yet a visitor is still made; an empty name
  // gives no visitor at all.
  SAPI51 missing("nowhere.ini");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "cannot find sapi ini file: nowhere.ini\n");
  EXPECT_TRUE(missing.requiredAttributes.empty());
  EXPECT_TRUE(missing.visitor);

  SAPI51 none("");
  EXPECT_FALSE(none.visitor);

  // Attributes no voice has: the default voice speaks all the same.
  testsupport::writeFile("lang/odd.ini", "Name=Nobody At All\n");
  // Attributes that no voice has still give speech, from the default voice.
  SAPI51 odd("odd.ini");
  testing::internal::CaptureStderr();
  odd.synthesize("Yes", "odd");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_GT(odd.durationMs, 100u);
  EXPECT_GT(CWave("odd.wav").durationMs, 100);
}

TEST_F(SAPI51Test, FailuresReportNoLength) {
  SAPI51 engine("sapi_en.ini");
  engine.durationMs = 1234;
  testing::internal::CaptureStderr();
  // The .pho file cannot be made because the folder does not exist; the failure is reported with
  // the system's ENOENT text, the length is cleared, and no WAVE is left.
  engine.synthesize("Hello", "no/such/folder/x");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            std::string("SAPI51: cannot write no/such/folder/x.pho: ") + std::strerror(ENOENT) +
                "\nSome error occured during speech synthesis by SAPI!\n");
  EXPECT_EQ(engine.durationMs, 0u);
  EXPECT_FALSE(engine.pastLimit);  // another failure
  EXPECT_FALSE(std::filesystem::exists("no/such/folder/x.wav"));

  // A voice that never reports: the wait gives up.
  auto voice = scripted();
  voice->signal = false;
  // A short wait limit lets the silent voice's synthesis give up after 20 ms.
  engine.waitLimitMs = 20;
  engine.durationMs = 1234;
  testing::internal::CaptureStderr();
  engine.synthesize("Hello", "silent");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Some error occured during speech synthesis by SAPI!\n");
  EXPECT_EQ(engine.durationMs, 0u);
  // What a failed synthesis began is not left behind.
  EXPECT_FALSE(std::filesystem::exists("silent.pho"));
  EXPECT_FALSE(std::filesystem::exists("silent.wav"));
}

// No synthesis makes more than 20 minutes of audio: one whose pauses alone
// take longer is refused before any file is made; one whose speech reaches
// the limit is stopped there, and what it wrote is removed.
TEST_F(SAPI51Test, SpeechPastTwentyMinutesIsRefusedAndLeavesNoFiles) {
  SAPI51 engine("sapi_en.ini");
  // 1200001 ms is 1 ms past 20 minutes (1200000 ms); the third text passes the limit only with its
  // two pauses added, 600000 + 600001.
  for (const std::string& text : {std::string("<silence msec=\"1200001\"/> Hello. "),
                                  std::string(" <silence msec=\"360000000\"/> Hello. "),
                                  std::string("One. <silence msec=\"600000\"/> Two. <silence msec=\"600001\"/> ")}) {
    engine.durationMs = 1234;
    testing::internal::CaptureStderr();
    engine.synthesize(text, "long");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("more than 20 minutes"), std::string::npos) << err;
    EXPECT_EQ(engine.durationMs, 0u);
    EXPECT_TRUE(engine.pastLimit) << text;
    EXPECT_FALSE(std::filesystem::exists("long.wav")) << text;
    EXPECT_FALSE(std::filesystem::exists("long.pho")) << text;
  }

  // Speech that runs into the limit (lowered here to 1.5 s) stops there.
  setMaxSpeakMsForTesting(1500);
  testing::internal::CaptureStderr();
  engine.synthesize("Hi.", "short");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_GT(engine.durationMs, 100u);
  EXPECT_FALSE(engine.pastLimit);
  EXPECT_TRUE(std::filesystem::exists("short.wav"));
  testing::internal::CaptureStderr();
  engine.synthesize("Hello, I am Ivola, your health coach. It is good to see you again. How are you today?",
                    "stopped");
  const std::string err = testing::internal::GetCapturedStderr();
  // The limit is set back with 0 before the checks, so that later tests run with the normal limit.
  setMaxSpeakMsForTesting(0);
  EXPECT_NE(err.find("more than 1500 ms"), std::string::npos) << err;
  EXPECT_EQ(engine.durationMs, 0u);
  EXPECT_TRUE(engine.pastLimit);
  EXPECT_FALSE(std::filesystem::exists("stopped.wav"));
  EXPECT_FALSE(std::filesystem::exists("stopped.pho"));
}
