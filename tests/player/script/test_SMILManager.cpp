// The SMIL-Agent parser: blocks and their attributes, sticky language and
// channel, speech parts, recorded speeches, per-speech synthesis, and the
// scripts it refuses (unsafe names, entity bombs, external entities, deep
// nests, broken XML).

#include "player/script/SMILManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "platform/Xerces.h"
#include "player/speech/Wave.h"
#include "support/HostileXml.h"
#include "tests/player/script/SMILTestSupport.h"

using namespace smiltest;

namespace {

const char* const kSyntaxError =
    "A syntactical error occured while trying to parse SMIL-Agent script (XML parse error).\n";

class SMILManagerTest : public InTempDir {
 protected:
  std::shared_ptr<ITTSEngine> plain = engine("test-plain");
  std::shared_ptr<ITTSEngine> sapi = engine("test-sapi");
};

// Declarations that make a script with a document type valid, so that only
// what the entities do decides whether it parses.
const char* const kDeclarations =
    "<!ELEMENT smil-agent ANY><!ELEMENT speech ANY><!ATTLIST speech id CDATA #IMPLIED>";

std::string nested(const std::string& open, const std::string& close, int depth, const std::string& inside) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += open;
  text += inside;
  for (int i = 0; i < depth; ++i) text += close;
  return text;
}

}  // namespace

TEST_F(SMILManagerTest, LanguageAndChannelStayCurrentAfterTheirGroup) {
  SMILManager manager({{"it", plain}, {"", sapi}});
  const Parsed run = parse(manager, script(R"(
    <par system-language="it"><speech id="a">Ciao</speech></par>
    <speech id="b">Ancora</speech>
    <seq channel="ivola-eyes"><speech-animation affect="LookUp"/></seq>
    <speech-animation affect="LookLeft"/>
    <action channel="ivola-head" action-type="nod"/>
    <seq><emotion-display action-type="smile"/></seq>)"));
  EXPECT_EQ(run.base, "b");
  EXPECT_EQ(manager.getLanguage(), "it");

  const auto speeches = all<SMILSpeech>(manager.getRoot());
  ASSERT_EQ(speeches.size(), 2u);
  for (const SMILSpeech* s : speeches) EXPECT_EQ(s->attributes.systemLanguage, "it") << s->attributes.id;
  const auto groups = all<SGGroup>(manager.getRoot());
  ASSERT_EQ(groups.size(), 4u);  // the root, par, seq, seq
  EXPECT_EQ(groups[1]->kind, 1);
  EXPECT_EQ(groups[2]->kind, 2);
  EXPECT_EQ(groups[3]->attributes.channel, "");  // a group keeps its own empty channel

  const auto animations = all<SMILSpeechAnimation>(manager.getRoot());
  ASSERT_EQ(animations.size(), 2u);
  EXPECT_EQ(animations[0]->attributes.channel, "ivola-eyes");
  EXPECT_EQ(animations[1]->attributes.channel, "ivola-eyes");  // also outside the seq
  const auto actions = all<SMILAction>(manager.getRoot());
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ(actions[0]->attributes.channel, "ivola-head");
  EXPECT_EQ(actions[1]->attributes.channel, "ivola-eyes");  // emotion-display is an action

  // Both speeches went to the Italian engine, one by one.
  const auto& calls = fake(plain).calls;
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].text, "Ciao ");
  EXPECT_EQ(calls[0].outputName, "a");
  EXPECT_EQ(calls[1].text, "Ancora ");
  EXPECT_EQ(calls[1].outputName, "b");
  EXPECT_TRUE(fake(sapi).calls.empty());
  EXPECT_EQ(manager.getMarks().count("am1"), 1u);
  EXPECT_EQ(manager.getMarks().count("bm1"), 1u);
}

TEST_F(SMILManagerTest, SpeechPartsCollapseWhiteSpaceAndTakeMarksById) {
  SMILManager manager({});
  const Parsed run = parse(manager, script("<speech id=\"s1\" title=\"t\">   Hello\n\t big    world  <mark id=\"m1\"/>"
                                        "  Fish &amp; chips <mark/><mark id=\"\"/><b id=\"m2\">not read</b>"
                                        "<!-- comment --><![CDATA[character data]]>\r\n</speech>"));
  EXPECT_EQ(run.base, "test");  // no engine for the language
  const auto speeches = all<SMILSpeech>(manager.getRoot());
  ASSERT_EQ(speeches.size(), 1u);
  const auto& parts = speeches[0]->parts;
  ASSERT_EQ(parts.size(), 4u);
  EXPECT_EQ(parts[0].text, "Hello big world");
  EXPECT_EQ(parts[0].kind, 1);
  EXPECT_EQ(parts[1].text, "m1");
  EXPECT_EQ(parts[1].kind, 0);
  EXPECT_EQ(parts[2].text, "Fish & chips");
  EXPECT_EQ(parts[3].text, "m2");
  EXPECT_EQ(parts[3].kind, 0);
  EXPECT_EQ(speeches[0]->attributes.title, "t");
  EXPECT_EQ(speeches[0]->timing.endVal, 0.0f);  // nothing synthesised: 0 ms
}

TEST_F(SMILManagerTest, SwitchIsReportedAndItsContentsParsed) {
  SMILManager manager({{"", plain}});
  const Parsed run = parse(manager, script("<switch><speech id=\"x\">One</speech><speech id=\"y\">Two</speech></switch>"));
  EXPECT_EQ(run.base, "y");
  EXPECT_EQ(all<SMILSpeech>(manager.getRoot()).size(), 2u);
  EXPECT_EQ(manager.getErrors(true), "Tag switch is not processed in this version!\n");
  EXPECT_EQ(manager.getErrors(false), "");
}

TEST_F(SMILManagerTest, RecordedSpeechTakesTheWaveLengthAndItsName) {
  writeSilence("greeting.wav", 640);
  writeSilence("noext", 100);
  {
    SMILManager manager({{"", plain}});
    parse(manager, script("<speech file=\"noext\"/><speech id=\"own\" file=\"greeting.wav\"/>"));
    const auto speeches = all<SMILSpeech>(manager.getRoot());
    ASSERT_EQ(speeches.size(), 2u);
    EXPECT_EQ(speeches[0]->attributes.id, "");  // no "." in the name
  }
  SMILManager manager({{"", plain}});
  const Parsed run = parse(manager, script("<speech id=\"own\" file=\"greeting.wav\"/>"
                                        "<speech file=\"greeting.wav\"/>"));
  const auto speeches = all<SMILSpeech>(manager.getRoot());
  ASSERT_EQ(speeches.size(), 2u);
  EXPECT_EQ(speeches[0]->attributes.id, "own");
  EXPECT_EQ(speeches[0]->timing.endVal, 640.0f);
  EXPECT_EQ(speeches[1]->attributes.id, "greeting");
  // Heard after the one before it.
  EXPECT_EQ(speeches[1]->timing.beginVal, 640.0f);
  EXPECT_EQ(speeches[1]->timing.endVal, 1280.0f);
  EXPECT_TRUE(fake(plain).calls.empty());  // recorded speeches are not synthesised
  // Named after the last recorded file, whose own name the whole text's
  // speech may not take.
  EXPECT_EQ(run.base, "greeting_1");
}

// The whole text is its speeches as they were spoken alone: each from its
// first sound, the lead-in silence it was spoken with left out of its length
// and its marks, at the time its block begins; silence where a recorded
// speech or a begin offset leaves time. No second synthesis.
namespace {

// The samples of a 16-bit mono file, each as 1 (sound) or 0 (silence), one per ms at 8 kHz.
std::string soundPerMs(const std::string& file) {
  const std::string bytes = testsupport::readFile(file).substr(44);
  std::string ms;
  for (std::size_t at = 0; at + 16 <= bytes.size(); at += 16) ms += bytes[at] || bytes[at + 1] ? '1' : '0';
  return ms;
}

// The audio of a 16-bit mono file as runs of one sample per ms: "1000*280
// 0*20 ..." (the value, "*", the ms it lasts), blank-separated.
std::string levelRuns(const std::string& file) {
  const CWave wave(file);
  std::string runs;
  if (wave.bitsPerSample != 16 || wave.channelCount != 1 || wave.sampleRate < 1000) return "not 16-bit mono";
  const std::size_t perMs = wave.sampleRate / 1000;
  int value = 0;
  int count = 0;
  for (std::size_t at = 0; 2 * at + 1 < wave.samples.size(); at += perMs) {
    const int v = static_cast<std::int16_t>(wave.samples[2 * at] | (wave.samples[2 * at + 1] << 8));
    if (count > 0 && v != value) {
      runs += std::to_string(value) + "*" + std::to_string(count) + " ";
      count = 0;
    }
    value = v;
    ++count;
  }
  if (count > 0) runs += std::to_string(value) + "*" + std::to_string(count);
  return runs;
}

}  // namespace

TEST_F(SMILManagerTest, TheWholeTextJoinsTheSpeechesAsSpokenAlone) {
  writeSilence("recorded.wav", 300);
  const std::shared_ptr<ITTSEngine> speaking = engine("test-speaking");
  SMILManager manager({{"en", speaking}});
  // "ab " lasts 300 ms, "cde " 400, each with 20 ms of lead-in.
  const Parsed run = parse(manager, script("<seq system-language=\"en\"><speech id=\"a\">ab</speech>"
                                        "<speech file=\"recorded.wav\"/><speech id=\"b\" begin=\"0.1\">cde</speech></seq>"
                                        "<speech-animation channel=\"ivola-face\" affect=\"Sad\" content-id=\"b\"/>"));
  ASSERT_EQ(run.base, "b") << run.errors;
  EXPECT_EQ(fake(speaking).calls.size(), 2u);
  const auto speeches = all<SMILSpeech>(manager.getRoot());
  ASSERT_EQ(speeches.size(), 3u);
  EXPECT_EQ(speeches[0]->timing.endVal, 280.0f);
  EXPECT_EQ(speeches[2]->timing.beginVal, 680.0f);  // after 280 + 300 and the 100 ms offset
  EXPECT_EQ(speeches[2]->timing.endVal, 1060.0f);
  EXPECT_EQ(manager.getMarks().at("am1"), 230.0f);
  EXPECT_EQ(manager.getMarks().at("bm1"), 230.0f);

  EXPECT_EQ(soundPerMs("b.wav"), std::string(280, '1') + std::string(400, '0') + std::string(380, '1'));
  // The pause a speech ends with runs on to the next one's lead-in.
  EXPECT_EQ(testsupport::readFile("b.pho"),
            "a 0.270000\npau 0.660000\npau 0.680000\na 1.050000\npau 1.060000\n");
  EXPECT_EQ(testsupport::readFile("b.anim"), "Viseme b.pho 1060 en\nExpression Sad 680 1060 1\nBlinkEyes 5000\n");
}

// Speeches that begin together are heard one after the other: each block
// that a speech times begins where that speech is heard, not where the group
// begins.
TEST_F(SMILManagerTest, BlocksOfSpeechesThatShareABeginBeginWhereEachIsHeard) {
  const std::shared_ptr<ITTSEngine> speaking = engine("test-speaking");
  SMILManager manager({{"en", speaking}});
  std::string body = "<par system-language=\"en\">";
  for (const char* id : {"a", "b", "c"})
    body += std::string("<speech id=\"") + id + "\">ab</speech><speech-animation channel=\"ivola-face\" "
            "affect=\"Sad\" content-id=\"" + id + "\"/>";
  ASSERT_EQ(parse(manager, script(body + "</par>")).base, "c");
  EXPECT_EQ(levelRuns("c.wav"), "1000*840");
  const auto speeches = all<SMILSpeech>(manager.getRoot());
  ASSERT_EQ(speeches.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(speeches[k]->timing.beginVal, 280.0f * k) << k;
    EXPECT_EQ(speeches[k]->timing.endVal, 280.0f * (k + 1)) << k;
    EXPECT_EQ(speeches[k]->parts[0].begins, 280.0f * k) << k;
  }
  EXPECT_EQ(testsupport::readFile("c.anim"),
            "Viseme c.pho 840 en\nExpression Sad 0 280 1\nExpression Sad 280 560 1\nExpression Sad 560 840 1\n"
            "BlinkEyes 5000\n");
}

// A gesture timed by a mark stands where the mark is heard: the mark's time
// within its speech after that speech's first sound, whichever speech of the
// script it is in and whether the gesture comes before or after its speech.
TEST_F(SMILManagerTest, AGestureOnAMarkStandsWhereTheMarkIsHeard) {
  const std::shared_ptr<ITTSEngine> speaking = engine("test-speaking");
  SMILManager manager({{"en", speaking}});
  std::string body = "<seq system-language=\"en\">";
  for (int k = 1; k <= 6; ++k) {
    const std::string id = "s" + std::to_string(k);
    const std::string gesture = "<action channel=\"ivola-eyes\" action-type=\"look\" content-id=\"" + id +
                                "\" content-begin=\"m1\"><parameter>LookUp</parameter></action>";
    const std::string speech = "<speech id=\"" + id + "\">Same words <mark id=\"m1\"/> here</speech>";
    body += "<par>" + (k % 2 ? speech + gesture : gesture + speech) + "</par>";
  }
  ASSERT_EQ(parse(manager, script(body + "</seq>")).base, "s6");
  const auto speeches = all<SMILSpeech>(manager.getRoot());
  const auto gestures = all<SMILAction>(manager.getRoot());
  ASSERT_EQ(speeches.size(), 6u);
  ASSERT_EQ(gestures.size(), 6u);
  for (std::size_t k = 0; k < 6; ++k) {
    SCOPED_TRACE("speech " + std::to_string(k + 1));
    EXPECT_EQ(speeches[k]->timing.beginVal, 1580.0f * k);  // "Same words here " spoken alone: 1600 - 20 ms
    // The fake marks m1 at 250 ms of its audio: 230 ms after its first sound.
    EXPECT_EQ(gestures[k]->timing.beginVal - speeches[k]->timing.beginVal, 230.0f);
  }
}

// A script in two languages: each speech is heard as its own language's
// engine spoke it, at the script's one sample rate (the highest of its
// speeches), where its block begins; the phonemes are those of each speech's
// engine, named to the dictionary that holds the phonemes of every engine.
TEST_F(SMILManagerTest, ScriptsInTwoLanguagesJoinEachSpeechInItsOwnVoice) {
  const std::shared_ptr<ITTSEngine> english = engine("test-speaking");
  const std::shared_ptr<ITTSEngine> italian = engine("test-speaking-16k");
  SMILManager manager({{"en", english}, {"it", italian}});
  std::string body = "<seq>";
  const char* const languages[] = {"en", "it", "en"};
  for (int k = 0; k < 3; ++k) {
    const std::string id = std::string(1, static_cast<char>('a' + k));
    body += std::string("<par system-language=\"") + languages[k] + "\"><speech id=\"" + id +
            "\">ab</speech><speech-animation channel=\"ivola-face\" affect=\"Sad\" content-id=\"" + id + "\"/></par>";
  }
  const Parsed run = parse(manager, script(body + "</seq>"));
  ASSERT_EQ(run.base, "c") << run.errors;
  // Each speech once, by its own engine: no whole text in one voice.
  ASSERT_EQ(fake(english).calls.size(), 2u);
  ASSERT_EQ(fake(italian).calls.size(), 1u);
  EXPECT_EQ(fake(italian).calls[0].text, "ab ");
  EXPECT_EQ(CWave("c.wav").sampleRate, 16000u);
  EXPECT_EQ(levelRuns("c.wav"), "1000*280 2000*280 1000*280");
  EXPECT_EQ(testsupport::readFile("c.pho"),
            "a 0.270000\npau 0.280000\ne 0.550000\npau 0.560000\na 0.830000\npau 0.840000\n");
  EXPECT_EQ(testsupport::readFile("c.anim"),
            "Viseme c.pho 840 default\nExpression Sad 0 280 1\nExpression Sad 280 560 1\nExpression Sad 560 840 1\n"
            "BlinkEyes 5000\n");
}

// A recorded speech is heard in the whole text, converted to its rate and to
// one channel; a script of recorded speeches alone still gives a speech (at
// their highest rate, up to 48 kHz) and its phonemes, named so that no
// recorded file is written over.
TEST_F(SMILManagerTest, RecordedSpeechesAreHeardInTheWholeText) {
  {
    // 200 ms of 16-bit stereo at 16 kHz whose channels mix to 2000.
    std::vector<std::int16_t> frames;
    for (int i = 0; i < 3200; ++i) frames.insert(frames.end(), {3000, 1000});
    ASSERT_NO_FATAL_FAILURE(writeSamples("tone.wav", 16000, 2, frames));
  }
  const std::shared_ptr<ITTSEngine> speaking = engine("test-speaking");
  {
    SMILManager manager({{"en", speaking}});
    const Parsed run = parse(manager, script("<seq system-language=\"en\"><speech id=\"a\">ab</speech>"
                                             "<speech file=\"tone.wav\"/><speech id=\"b\">ab</speech></seq>"));
    ASSERT_EQ(run.base, "b") << run.errors;
    EXPECT_EQ(CWave("b.wav").sampleRate, 8000u);  // the rate of the speeches spoken
    EXPECT_EQ(levelRuns("b.wav"), "1000*280 2000*200 1000*280");
    // The mouth rests while the recorded speech plays.
    EXPECT_EQ(testsupport::readFile("b.pho"), "a 0.270000\npau 0.460000\npau 0.480000\na 0.750000\npau 0.760000\n");
  }
  {
    writeSilence("quiet.wav", 300);
    SMILManager manager({{"en", speaking}});
    const Parsed run = parse(manager, script("<seq system-language=\"en\"><speech file=\"tone.wav\"/>"
                                             "<speech file=\"quiet.wav\"/></seq>"));
    ASSERT_EQ(run.base, "quiet_1") << run.errors;
    EXPECT_EQ(levelRuns("quiet_1.wav"), "2000*200 0*300");
    EXPECT_EQ(testsupport::readFile("quiet_1.pho"), "pau 0.500000\n");
    EXPECT_EQ(testsupport::readFile("quiet_1.anim"), "Viseme quiet_1.pho 500 default\nBlinkEyes 5000\n");
  }
  {
    // A recorded file of 100 MHz, 10 ms long.
    ASSERT_NO_FATAL_FAILURE(writeSamples("fast.wav", 100000000u, 1, std::vector<std::int16_t>(1000000u, 3000)));
    SMILManager manager({{"en", speaking}});
    const Parsed run = parse(manager, script("<seq system-language=\"en\"><speech file=\"quiet.wav\"/>"
                                             "<speech file=\"fast.wav\"/></seq>"));
    ASSERT_EQ(run.base, "fast_1") << run.errors;
    EXPECT_EQ(CWave("fast_1.wav").sampleRate, 48000u);
  }
}

namespace {

// A speaking engine that speaks the speeches of a script together, keeping
// how many it was given each time.
class TogetherEngine : public FakeEngine {
 public:
  TogetherEngine() : FakeEngine("", "", false, Writes::LeadInAndSound) {}
  bool speaksTogether() const override { return true; }
  void synthesizeAll(std::vector<SpeechRequest>& requests) override {
    batches.push_back(requests.size());
    ITTSEngine::synthesizeAll(requests);
  }
  std::vector<std::size_t> batches;
};

}  // namespace

// An engine that speaks the speeches of a script together is given them
// after the walk, and each keeps its own length; a speech whose files would
// be written over by a later one of the same name is spoken first.
TEST_F(SMILManagerTest, SpeechesSpokenTogetherKeepTheirOwnLengths) {
  const auto together = std::make_shared<TogetherEngine>();
  const std::shared_ptr<ITTSEngine> speaking = engine("test-speaking");
  SMILManager manager({{"it", together}, {"en", speaking}});
  const Parsed run = parse(manager, script("<seq><speech system-language=\"it\" id=\"a\">ab</speech>"
                                           "<speech system-language=\"en\" id=\"e\">cd</speech>"
                                           "<speech system-language=\"it\" id=\"a\">efg</speech>"
                                           "<speech system-language=\"it\" id=\"b\">hi</speech></seq>"));
  ASSERT_EQ(run.base, "b") << run.errors;
  EXPECT_EQ(together->batches, (std::vector<std::size_t>{1, 2}));
  ASSERT_EQ(together->calls.size(), 3u);
  EXPECT_EQ(together->calls[1].text, "efg ");
  const auto speeches = all<SMILSpeech>(manager.getRoot());
  ASSERT_EQ(speeches.size(), 4u);
  // 100 ms a character, without the lead-in.
  const float lengths[] = {280, 280, 380, 280};
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_EQ(speeches[i]->timing.endVal - speeches[i]->timing.beginVal, lengths[i]) << i;
  EXPECT_EQ(soundPerMs("b.wav"), std::string(280 + 280 + 380 + 280, '1'));
}

TEST_F(SMILManagerTest, SpeechesThatShareABeginAreJoinedOneAfterTheOther) {
  const std::shared_ptr<ITTSEngine> speaking = engine("test-speaking");
  SMILManager manager({{"en", speaking}});
  ASSERT_EQ(parse(manager, script("<par system-language=\"en\"><speech id=\"a\">ab</speech>"
                                  "<speech id=\"b\">cd</speech></par>")).base, "b");
  EXPECT_EQ(soundPerMs("b.wav"), std::string(560, '1'));
  EXPECT_EQ(testsupport::readFile("b.pho"), "a 0.270000\npau 0.280000\na 0.550000\npau 0.560000\n");
}

// Every block that a speech times ends where that speech is heard to, when
// the speech was moved to be heard after the one before it, and when it
// comes later in the script than the block: the whole text holds no silence
// that the blocks do not.
TEST_F(SMILManagerTest, BlocksEndWhereTheirSpeechIsHeardToInTheWholeText) {
  ASSERT_NO_FATAL_FAILURE(writeSamples("r0.wav", 8000, 1, std::vector<std::int16_t>(2400, 3000)));
  ASSERT_NO_FATAL_FAILURE(writeSamples("r1.wav", 8000, 1, std::vector<std::int16_t>(2400, 4000)));
  const auto expressed = [](const std::string& speech, const std::string& id) {
    return speech + "<speech-animation channel=\"ivola-face\" affect=\"Sad\" content-id=\"" + id + "\"/>";
  };
  const std::string look =
      "<action channel=\"ivola-eyes\" action-type=\"look\" content-id=\"b\" content-begin=\"m1\">"
      "<parameter>LookUp</parameter></action>";
  struct Case {
    const char* name;
    std::string body;  // in a seq of language "en"
    const char* base;
    const char* audio;  // levelRuns of the whole text
    const char* anim;
  };
  // "ab " is heard for 280 ms; its mark m1 230 ms after its first sound.
  const std::vector<Case> cases{
      {"speeches of a par with begins of their own",
       "<par>" + expressed("<speech id=\"a\">ab</speech>", "a") +
           expressed("<speech id=\"b\" begin=\"0.1\">ab</speech>", "b") + look +
           expressed("<speech id=\"c\" begin=\"0.05\">ab</speech>", "c") + "</par>" +
           expressed("<speech id=\"d\">ab</speech>", "d"),
       "d", "1000*1120",
       "Viseme d.pho 1120 en\nExpression Sad 0 280 1\nExpression Sad 280 560 1\nEyes look 510 560 1 LookUp\n"
       "Expression Sad 560 840 1\nExpression Sad 840 1120 1\nBlinkEyes 5000\n"},
      {"a par of recorded speeches, then a seq",
       "<par>" + expressed("<speech file=\"r0.wav\"/>", "r0") +
           expressed("<speech file=\"r1.wav\" begin=\"0.1\"/>", "r1") + "</par><seq>" +
           expressed("<speech id=\"a\">ab</speech>", "a") + "</seq>",
       "a", "3000*300 4000*300 1000*280",
       "Viseme a.pho 880 en\nExpression Sad 0 300 1\nExpression Sad 300 600 1\nExpression Sad 600 880 1\n"
       "BlinkEyes 5000\n"},
      {"blocks before their speech, in the par before it",
       "<par><speech id=\"a\">ab</speech>" + look +
           "<speech-animation channel=\"ivola-face\" affect=\"Sad\" content-id=\"b\"/></par>"
           "<par><speech id=\"b\">ab</speech></par>",
       "b", "1000*560", "Viseme b.pho 560 en\nEyes look 510 560 1 LookUp\nExpression Sad 280 560 1\nBlinkEyes 5000\n"},
  };
  const std::shared_ptr<ITTSEngine> speaking = engine("test-speaking");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SMILManager manager({{"en", speaking}});
    const Parsed run = parse(manager, script("<seq system-language=\"en\">" + c.body + "</seq>"));
    ASSERT_EQ(run.base, c.base) << run.errors;
    EXPECT_EQ(levelRuns(std::string(c.base) + ".wav"), c.audio);
    EXPECT_EQ(testsupport::readFile(std::string(c.base) + ".anim"), c.anim);
  }
}

// A speech that was spoken but whose audio cannot be read back cannot be
// heard: the script is refused with the reason, and no engine speaks the
// text of one language in the voice of another.
TEST_F(SMILManagerTest, ASpeechWhoseAudioCannotBeReadRefusesTheScript) {
  const std::shared_ptr<ITTSEngine> english = engine("test-speaking");
  const std::shared_ptr<ITTSEngine> italian = engine("test-silent");  // writes no files
  SMILManager manager({{"en", english}, {"it", italian}});
  const Parsed run = parse(manager, script("<speech system-language=\"en\" id=\"a\">ab</speech>"
                                           "<speech system-language=\"it\" id=\"b\">cd</speech>"
                                           "<speech system-language=\"en\" id=\"c\">ef</speech>"));
  EXPECT_EQ(run.base, "");
  EXPECT_EQ(manager.getErrors(false), "the speech b cannot be heard: there is no b.pho; the script is refused.\n");
  ASSERT_EQ(fake(english).calls.size(), 1u);  // nothing is spoken after the speech that cannot be heard
  EXPECT_EQ(fake(english).calls[0].text, "ab ");
  EXPECT_EQ(fake(italian).calls.size(), 1u);
  EXPECT_TRUE(std::filesystem::is_empty("."));
}

// What is not heard has no speech: words of a language without an engine
// are spoken by no other language's engine, and a speech that is timed but
// says nothing gives no "Viseme" line, which would name a phoneme file that
// nothing wrote.
TEST_F(SMILManagerTest, WhatIsNotHeardIsSpokenByNoOtherEngine) {
  const struct {
    const char* what;
    const char* body;
  } cases[] = {
      {"words in a language without an engine",
       "<speech system-language=\"fr\" id=\"a\">Bonjour</speech><seq system-language=\"en\"/>"},
      {"a speech of no words that lasts 2 s", "<speech system-language=\"en\" id=\"a\" dur=\"2s\"/>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove("a.wav");
    fake(plain).calls.clear();
    SMILManager manager({{"en", plain}});
    const Parsed run = parse(manager, script(c.body));
    EXPECT_EQ(run.base, "a") << run.errors;
    EXPECT_TRUE(fake(plain).calls.empty());
    EXPECT_EQ(testsupport::readFile("a.anim"), "BlinkEyes 5000\n");
    EXPECT_FALSE(std::filesystem::exists("a.wav"));
  }
}

TEST_F(SMILManagerTest, AJoinedSpeechThatCannotBeWrittenRefusesTheScript) {
  writeSilence("c.wav", 100);
  const std::shared_ptr<ITTSEngine> speaking = engine("test-speaking");
  SMILManager manager({{"en", speaking}});
  // The recorded speech names the whole text, which goes to c_1.
  std::filesystem::create_directory("c_1.pho");
  const Parsed run = parse(manager, script("<seq system-language=\"en\"><speech id=\"a\">ab</speech>"
                                           "<speech file=\"c.wav\"/></seq>"));
  // Nothing would be heard: the script is refused, and leaves nothing.
  EXPECT_EQ(run.base, "");
  EXPECT_EQ(manager.getErrors(false), "cannot write the speech c_1.wav and c_1.pho; the script is refused.\n");
  EXPECT_NE(run.errors.find("SMILManager: cannot write the speech c_1.wav and c_1.pho;"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists("c_1.wav"));
  EXPECT_FALSE(std::filesystem::exists("a.wav"));
  EXPECT_EQ(fake(speaking).calls.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists("c_1.anim"));
}

// No synthesis makes more than 20 minutes of speech, and no script's time
// line runs longer: a script that would is refused with the reason, and
// nothing it wrote on the way is left (the speeches spoken alone neither).
TEST_F(SMILManagerTest, ATimeLinePastTwentyMinutesIsRefusedAndLeavesNoFiles) {
  const std::shared_ptr<ITTSEngine> speaking = engine("test-speaking");
  const char* const timeLine = "the script's time line runs to ";
  const struct {
    const char* what;
    std::string body;
    std::string message;
  } cases[] = {
      {"a begin an hour into the script",
       "<seq system-language=\"en\"><speech id=\"a\">ab</speech><speech id=\"b\" begin=\"1:00:00\">cd</speech></seq>",
       std::string(timeLine) + "3600.56 s, past the 20 minutes a script may last; the script is refused."},
      {"a begin 100 hours in",
       "<seq system-language=\"en\"><speech id=\"a\">ab</speech><speech id=\"b\" begin=\"99:59:59\">cd</speech></seq>",
       timeLine},
      {"nested begins that add up",
       "<seq system-language=\"en\" begin=\"8:00\"><speech id=\"a\">ab</speech><seq begin=\"8:00\">"
       "<seq begin=\"8:00\"><speech id=\"b\">cd</speech></seq></seq></seq>",
       timeLine},
      {"a par's dur", "<par system-language=\"en\" dur=\"21:00\"><speech id=\"a\">ab</speech></par>", timeLine},
      {"an expression past it",
       "<seq system-language=\"en\"><speech id=\"a\">ab</speech></seq>"
       "<speech-animation channel=\"ivola-face\" affect=\"Sad\" begin=\"19:59\" dur=\"2\"/>",
       timeLine},
      {"a begin past any number", "<speech system-language=\"en\" id=\"a\" begin=\"" + std::string(60, '9') +
                                      "\">ab</speech>",
       "the script's time line runs past the 20 minutes a script may last; the script is refused."},
      {"a speech that ends before it begins, heard past it",
       "<speech system-language=\"en\" id=\"a\" begin=\"19:59\" end=\"1\">abcdefghijklmn</speech>",
       "the speech would last more than 20 minutes; the script is refused."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SMILManager manager({{"en", speaking}});
    const Parsed run = parse(manager, script(c.body));
    EXPECT_EQ(run.base, "");
    EXPECT_NE(manager.getErrors(false).find(c.message), std::string::npos) << manager.getErrors(false);
    EXPECT_NE(run.errors.find("SMILManager: " + c.message), std::string::npos) << run.errors;
    EXPECT_TRUE(std::filesystem::is_empty("."));
  }
}

// A speech whose text alone would last longer (the limit lowered here to 1.5
// s) is refused as its engine refuses it; the rest is not spoken.
TEST_F(SMILManagerTest, ASpeechPastTheLimitRefusesTheScript) {
  const std::shared_ptr<ITTSEngine> speaking = engine("test-speaking");
  SMILManager manager({{"en", speaking}});
  const LoweredSpeechLimit limit(1500);
  const Parsed run = parse(manager, script("<seq system-language=\"en\"><speech id=\"a\">ab</speech>"
                                           "<speech id=\"b\">abcdefghijklmnopqrst</speech>"
                                           "<speech id=\"c\">ab</speech></seq>"));
  EXPECT_EQ(run.base, "");
  EXPECT_EQ(manager.getErrors(false), "the speech b would last more than 1500 ms; the script is refused.\n");
  EXPECT_NE(run.errors.find("SMILManager: the speech b would last more than 1500 ms"), std::string::npos);
  EXPECT_EQ(fake(speaking).calls.size(), 2u);
  EXPECT_TRUE(std::filesystem::is_empty("."));

  // Speeches that last longer together: refused as soon as they do.
  fake(speaking).calls.clear();
  SMILManager together({{"en", speaking}});
  const Parsed both = parse(together, script("<par system-language=\"en\"><speech id=\"a\">abcdefg</speech>"
                                             "<speech id=\"b\">abcdefg</speech><speech id=\"c\">ab</speech></par>"));
  EXPECT_EQ(both.base, "");
  EXPECT_EQ(together.getErrors(false),
            "the speeches of the script would last more than 1500 ms; the script is refused.\n");
  EXPECT_EQ(fake(speaking).calls.size(), 2u);
  EXPECT_TRUE(std::filesystem::is_empty("."));
}

TEST_F(SMILManagerTest, ActionParametersAndNumbers) {
  SMILManager manager({});
  parse(manager, script(R"(
    <action channel="ivola-head" action-type="nod" intensity="abc" repeat="3" fill="freeze"
            content-id="s" content-begin="m1" content-end="m2" begin="1" end="2" dur="3">
      <parameter> 2 </parameter><parameter>very
        fast</parameter><other>x</other><parameter>   </parameter><parameter>a<b/>b</parameter>
    </action>
    <speech-animation affect="" intensity="0.25" content="c" system-required="r" system-screen-size="s"
                      system-screen-depth="d"/>
    <speech-animation/>)"));
  const auto actions = all<SMILAction>(manager.getRoot());
  ASSERT_EQ(actions.size(), 1u);
  const SMILAction& a = *actions[0];
  EXPECT_EQ(a.parameters, (std::vector<std::string>{"2", "very fast", "a", "b"}));
  EXPECT_EQ(a.intensity, 0.0f);  // not a number
  EXPECT_EQ(a.timing.repeat, 3);
  EXPECT_EQ(a.fill, "freeze");
  EXPECT_EQ(a.actionType, "nod");
  EXPECT_EQ(a.contentId + a.contentBegin + a.contentEnd, "sm1m2");
  EXPECT_EQ(a.timing.begin + a.timing.end + a.timing.dur, "123");

  const auto animations = all<SMILSpeechAnimation>(manager.getRoot());
  ASSERT_EQ(animations.size(), 2u);
  EXPECT_EQ(animations[0]->attributes.affect, "");  // present but empty
  EXPECT_EQ(animations[0]->intensity, 0.25f);
  EXPECT_EQ(animations[0]->content, "c");
  EXPECT_EQ(animations[0]->attributes.systemRequired + animations[0]->attributes.systemScreenSize +
                animations[0]->attributes.systemScreenDepth,
            "rsd");
  EXPECT_EQ(animations[1]->attributes.affect, "Rest");
  EXPECT_EQ(animations[1]->intensity, 1.0f);
  EXPECT_EQ(animations[1]->fill, "default");
}

TEST_F(SMILManagerTest, AGroupWithNoNextSiblingEndsTheWalk) {
  SMILManager manager({});
  parse(manager, script("<wrap><par><speech id=\"a\">A</speech></par></wrap><speech id=\"late\">B</speech>"));
  const auto speeches = all<SMILSpeech>(manager.getRoot());
  ASSERT_EQ(speeches.size(), 1u);
  EXPECT_EQ(speeches[0]->attributes.id, "a");
}

TEST_F(SMILManagerTest, EnginesByLanguage) {
  auto noVisitor = engine("test-plain");
  noVisitor->visitor.reset();
  SMILManager manager({{"en", sapi}, {"xx", nullptr}, {"nv", noVisitor}});
  const Parsed run = parse(manager, script(R"(
    <speech system-language="en">Nameless</speech>
    <speech system-language="xx" id="x">Held by an empty entry</speech>
    <speech system-language="zz" id="z">No entry at all</speech>
    <speech system-language="nv" id="n">Plain words</speech>
    <speech system-language="en" id="e">Last</speech>)"));
  // A synthesised speech without id gives the engine an empty base name.
  ASSERT_GE(fake(sapi).calls.size(), 2u);
  EXPECT_EQ(fake(sapi).calls[0].outputName, "");
  EXPECT_EQ(fake(sapi).calls[0].text, "Nameless ");
  EXPECT_NE(run.errors.find("no valid TTS Processor!"), std::string::npos);
  EXPECT_NE(run.errors.find("no speech visitor found for nv\n"), std::string::npos);
  ASSERT_EQ(fake(noVisitor).calls.size(), 1u);
  EXPECT_EQ(fake(noVisitor).calls[0].text, "Plain words ");  // through a plain visitor

  const auto speeches = all<SMILSpeech>(manager.getRoot());
  ASSERT_EQ(speeches.size(), 5u);
  EXPECT_EQ(speeches[0]->timing.endVal, 900.0f);  // the fake engine's 100 ms per character
  EXPECT_EQ(speeches[1]->timing.endVal, 0.0f);
  EXPECT_EQ(speeches[2]->timing.endVal, 0.0f);
  EXPECT_EQ(speeches[3]->timing.beginVal, 900.0f);  // heard after the first
  EXPECT_EQ(speeches[3]->timing.endVal, 2100.0f);
  EXPECT_EQ(run.base, "e");
}

TEST_F(SMILManagerTest, ParseStreamReadsTheWholeStream) {
  SMILManager manager({{"", plain}});
  std::istringstream in(script("<seq><speech id=\"s1\">Hi</speech><speech id=\"s2\">there</speech></seq>"));
  testing::internal::CaptureStderr();
  EXPECT_EQ(manager.parseStream(in), "s2");
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(std::filesystem::exists("s2.anim"));
}

TEST_F(SMILManagerTest, UnsafeIdsAndFilesAreRefusedBeforeAnySynthesis) {
  const struct {
    const char* attributes;
    const char* message;
  } cases[] = {
      {"id=\"sub/s2\"", "the speech id \"sub/s2\" holds a folder separator or white space"},
      {"id=\"..\\s2\"", "the speech id \"..\\s2\" holds a folder separator"},
      {"id=\"two words\"", "the speech id \"two words\" holds"},
      {"file=\"/tmp/x.wav\"", "the speech file \"/tmp/x.wav\" is absolute or holds \"..\" or white space"},
      {"file=\"\\x.wav\"", "the speech file \"\\x.wav\" is absolute"},
      {"file=\"../x.wav\"", "the speech file \"../x.wav\" is absolute"},
      {"file=\"a/../../x.wav\"", "the speech file \"a/../../x.wav\""},
      {"file=\"my file.wav\"", "the speech file \"my file.wav\""},
  };
  for (const auto& c : cases) {
    SMILManager manager({{"", plain}});
    // The unsafe speech comes last: the speeches before it are not spoken either.
    const Parsed run = parse(manager, script(std::string("<speech id=\"first\">Hello</speech><speech ") + c.attributes +
                                          ">World</speech>"));
    EXPECT_EQ(run.base, "") << c.attributes;
    EXPECT_TRUE(fake(plain).calls.empty()) << c.attributes;
    EXPECT_NE(run.errors.find(std::string("SMILManager: ") + c.message), std::string::npos) << run.errors;
    EXPECT_NE(manager.getErrors(false).find(c.message), std::string::npos) << c.attributes;
    EXPECT_FALSE(std::filesystem::exists("first.anim")) << c.attributes;
    EXPECT_FALSE(std::filesystem::exists("test.anim")) << c.attributes;
  }
  // Folders below the working directory are fine for a recorded file.
  std::filesystem::create_directory("rec");
  writeSilence("rec/hi.wav", 100);
  SMILManager manager({{"", plain}});
  EXPECT_EQ(parse(manager, script("<speech file=\"rec/hi.wav\"/>")).base, "rec/hi_1");
}

// A billion laughs: a million expansions of a small entity. The parser stops
// at kMaxEntityExpansions, so however the entities nest no more than that many
// are made: the limit itself is spoken, one more is refused.
TEST_F(SMILManagerTest, EntityBombIsRefusedAtTheExpansionLimit) {
  const std::string doctype = std::string("<?xml version=\"1.0\"?>\n<!DOCTYPE smil-agent [") + kDeclarations;
  std::string bomb = doctype + "<!ENTITY e0 \"lol lol lol lol\">\n";
  for (int i = 1; i <= 6; ++i) {
    const std::string prev = "&e" + std::to_string(i - 1) + ";";
    bomb += "<!ENTITY e" + std::to_string(i) + " \"" + prev + prev + prev + prev + prev + prev + prev + prev +
            prev + prev + "\">\n";
  }
  bomb += "]>\n<smil-agent><speech id=\"s\">&e6;</speech></smil-agent>";
  SMILManager manager({{"", plain}});
  const Parsed run = parse(manager, bomb);
  EXPECT_EQ(run.base, "");
  EXPECT_EQ(manager.getErrors(false).rfind(kSyntaxError, 0), 0u);
  EXPECT_NE(manager.getErrors(false).find("entity expansions"), std::string::npos);
  EXPECT_NE(run.errors.find("SMILManager: Parsing error id: "), std::string::npos);
  EXPECT_TRUE(fake(plain).calls.empty());
  EXPECT_TRUE(std::filesystem::is_empty("."));

  for (const std::size_t references : {platform::kMaxEntityExpansions, platform::kMaxEntityExpansions + 1}) {
    std::string text = doctype + "<!ENTITY w \"w \">]>\n<smil-agent><speech id=\"s\">";
    for (std::size_t i = 0; i < references; ++i) text += "&w;";
    text += "</speech></smil-agent>";
    fake(plain).calls.clear();
    SMILManager counted({{"", plain}});
    const Parsed result = parse(counted, text);
    if (references == platform::kMaxEntityExpansions) {
      EXPECT_EQ(result.base, "s") << counted.getErrors(false);
      ASSERT_EQ(fake(plain).calls.size(), 1u);
      EXPECT_EQ(fake(plain).calls[0].text.size(), 2 * references);
    } else {
      EXPECT_EQ(result.base, "");
      EXPECT_EQ(counted.getErrors(false).rfind(kSyntaxError, 0), 0u);
      EXPECT_TRUE(fake(plain).calls.empty());
    }
  }
}

// What entities and attribute defaults can make of a small script is bounded
// by size, not only by the number of expansions: an internal entity or an
// attribute default is at most kMaxEntityTextLength long, and a script holds at
// most kMaxScriptChars of text and attribute values once expanded. A script
// past either is refused before anything is spoken or written.
TEST_F(SMILManagerTest, EntityAndDefaultAmplificationIsRefusedBySize) {
  const std::string declarations = std::string(kDeclarations) +
                                   "<!ELEMENT speech-animation ANY>"
                                   "<!ATTLIST speech-animation channel CDATA #IMPLIED affect CDATA #IMPLIED>";
  const auto doc = [&](const std::string& internal, const std::string& body) {
    return "<?xml version=\"1.0\"?>\n<!DOCTYPE smil-agent [" + declarations + internal + "]>\n<smil-agent>" + body +
           "</smil-agent>";
  };
  using testsupport::repeated;
  const std::string big = "<!ENTITY e \"" + repeated("word ", 20000) + "\">";  // 100 KB
  const std::size_t limit = platform::kMaxEntityTextLength;
  const std::string nestedEntities = "<!ENTITY e0 \"" + std::string(4000, 'a') + "\">" +
                                     "<!ENTITY e1 \"" + repeated("&e0;", 10) + "\">" +
                                     "<!ENTITY e2 \"" + repeated("&e1;", 10) + "\">";
  const struct {
    const char* what;
    std::string text;
    const char* message;
  } cases[] = {
      {"a 100 KB entity 990 times in an attribute",
       doc(big, "<speech-animation channel=\"ivola-face\" affect=\"" + repeated("&e;", 990) + "\"/>"
                "<speech id=\"s1\">Hello</speech>"),
       "the entity \"e\" is longer than 4096 characters"},
      {"a 100 KB entity 990 times in a speech", doc(big, "<speech id=\"s1\">" + repeated("&e;", 990) + "</speech>"),
       "the entity \"e\" is longer than 4096 characters"},
      {"an entity one past the limit", doc("<!ENTITY e \"" + std::string(limit + 1, 'x') + "\">",
                                           "<speech id=\"s1\">&e;</speech>"),
       "the entity \"e\" is longer than 4096 characters"},
      {"a long parameter entity", doc("<!ENTITY % p \"" + std::string(limit + 1, ' ') + "\">",
                                      "<speech id=\"s1\">Hi</speech>"),
       "the entity \"p\" is longer than 4096 characters"},
      {"a long attribute default",
       doc("<!ATTLIST speech title CDATA \"" + std::string(limit + 1, 't') + "\">", "<speech id=\"s1\">Hi</speech>"),
       "a default of an attribute is longer than 4096 characters"},
      {"small entities nested to 1.2 million characters",
       doc(nestedEntities, "<speech id=\"s1\">&e2;&e2;&e2;</speech>"),
       "the script holds more than 1048576 characters of text and attribute values"},
      {"a default of 4000 characters on 300 elements",
       doc("<!ATTLIST speech-animation title CDATA \"" + std::string(4000, 't') + "\">",
           repeated("<speech-animation affect=\"Joy\"/>", 300) + "<speech id=\"s1\">Hi</speech>"),
       "the script holds more than 1048576 characters of text and attribute values"},
      {"1.1 million characters of plain text", script("<speech id=\"s1\">" + repeated("words ", 183000) + "</speech>"),
       "the script holds more than 1048576 characters of text and attribute values"},
  };
  for (const auto& c : cases) {
    fake(plain).calls.clear();
    SMILManager manager({{"", plain}});
    const Parsed run = parse(manager, c.text);
    EXPECT_EQ(run.base, "") << c.what;
    EXPECT_NE(manager.getErrors(false).find(c.message), std::string::npos) << c.what << ": " << manager.getErrors(false);
    EXPECT_NE(run.errors.find(std::string("SMILManager: ") + c.message), std::string::npos) << c.what;
    EXPECT_TRUE(fake(plain).calls.empty()) << c.what;
    EXPECT_TRUE(std::filesystem::is_empty(".")) << c.what;
  }

  // At the limits the script is spoken: an entity of kMaxEntityTextLength taken
  // 250 times gives a text of a million characters (which then lasts longer
  // than a script may: 28 hours at the fake's pace).
  SMILManager manager({{"", plain}});
  const std::string word = std::string(limit - 1, 'w') + " ";
  const Parsed run = parse(manager, doc("<!ENTITY e \"" + word + "\">", "<speech id=\"s1\">" + repeated("&e;", 250) + "</speech>"));
  ASSERT_EQ(fake(plain).calls.size(), 1u);
  EXPECT_EQ(fake(plain).calls[0].text.size(), 250 * limit);
  EXPECT_EQ(manager.getErrors(false), "the speech s1 would last more than 20 minutes; the script is refused.\n");
}

TEST_F(SMILManagerTest, ExternalDtdsAndEntitiesAreNotRead) {
  testsupport::writeFile("secret.txt", "the secret");
  testsupport::writeFile("words.dtd", std::string(kDeclarations) + "<!ENTITY w \"the secret\">");
  const std::string declared = std::string("<!DOCTYPE smil-agent [") + kDeclarations;
  const std::string body = "<smil-agent><speech id=\"s\">&w;</speech></smil-agent>";
  const std::string scripts[] = {
      "<!DOCTYPE smil-agent SYSTEM \"words.dtd\">" + body,
      declared + "<!ENTITY w SYSTEM \"secret.txt\">]>" + body,
      declared + "<!ENTITY % p SYSTEM \"words.dtd\"> %p;]>" + body,
  };
  {
    // With the entity declared in the script itself, the same script is fine.
    SMILManager manager({{"", plain}});
    EXPECT_EQ(parse(manager, declared + "<!ENTITY w \"words\">]>" + body).base, "s");
    ASSERT_FALSE(fake(plain).calls.empty());
    EXPECT_EQ(fake(plain).calls[0].text, "words ");
    fake(plain).calls.clear();
  }
  for (const std::string& text : scripts) {
    SMILManager manager({{"", plain}});
    const Parsed run = parse(manager, text);
    EXPECT_EQ(run.base, "") << text;
    EXPECT_TRUE(fake(plain).calls.empty()) << text;
    EXPECT_EQ(manager.getErrors(false).rfind(kSyntaxError, 0), 0u) << text;
  }
}

TEST_F(SMILManagerTest, GroupNestingIsCapped) {
  const std::string speech = "<speech id=\"deep\">Down here</speech>";
  {
    SMILManager manager({{"", plain}});
    const Parsed run = parse(manager, script(nested("<par>", "</par>", SMILManager::kMaxGroupDepth, speech)));
    EXPECT_EQ(run.base, "deep");
    EXPECT_EQ(all<SGGroup>(manager.getRoot()).size(), SMILManager::kMaxGroupDepth + 1u);
  }
  for (const int depth : {SMILManager::kMaxGroupDepth + 1, 20000}) {
    fake(plain).calls.clear();
    SMILManager manager({{"", plain}});
    const Parsed run = parse(manager, script(nested("<seq>", "</seq>", depth, speech)));
    EXPECT_EQ(run.base, "") << depth;
    EXPECT_NE(run.errors.find("SMILManager: groups are nested deeper than 100 levels"), std::string::npos);
    EXPECT_NE(manager.getErrors(false).find("groups are nested deeper than 100 levels"), std::string::npos);
    EXPECT_TRUE(fake(plain).calls.empty());
  }
  // Other elements may nest deeply: they are walked without recursion.
  SMILManager manager({{"", plain}});
  EXPECT_EQ(parse(manager, script(nested("<x>", "</x>", 10000, speech))).base, "deep");
}

TEST_F(SMILManagerTest, BrokenXmlFails) {
  SMILManager manager({{"", plain}});
  const Parsed run = parse(manager, "<smil-agent><speech id=\"a\">unclosed</smil-agent>");
  EXPECT_EQ(run.base, "");
  EXPECT_EQ(manager.getErrors(true), std::string(kSyntaxError) + "expected end of tag 'speech' (line 1, column 38)\n");
  EXPECT_NE(run.errors.find("SMILManager: Parsing error id: 1\n"), std::string::npos);
  EXPECT_EQ(manager.getLanguage(), "");
  EXPECT_TRUE(fake(plain).calls.empty());
  EXPECT_FALSE(std::filesystem::exists("test.anim"));
}
