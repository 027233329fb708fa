/*
 * Checks how the speech visitors turn SMIL speech blocks into text for a synthesizer: plain words
 * for VisitorSpeech, and for VisitorSAPISpeech SAPI markup with bookmarks, silences and escaped
 * characters. A visitor is applied to a block, and the result is read back through getText,
 * getOutputName and elapsedTime. Those are called on the class, not on a visitor, so every visitor
 * shares them; the fixture resets them after each test, and constructing a visitor clears them.
 * removeExtension, which names the output after a recorded file, is checked last.
 */
#include "player/speech/VisitorSpeech.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

class SpeechVisitors : public ::testing::Test {
 protected:
  // The text, output name and elapsed time are static, so without this reset one test's results
  // would carry into the next.
  void TearDown() override { VisitorSpeech::reset(); }
};

// Speech s1: Hello (0..500), mark m1, world (800..1300).
SMILSpeech helloWorld() {
  SMILSpeech speech;
  speech.attributes.id = "s1";
  speech.timing.beginVal = 100.0f;
  speech.timing.endVal = 1400.0f;
  // Parts read as begin, end, text, kind: the two with kind 1 are spoken words, and the one with
  // kind 0 is the mark m1, which takes no time.
  speech.parts = {{0.0f, 500.0f, "Hello", 1}, {0.0f, 0.0f, "m1", 0}, {800.0f, 1300.0f, "world", 1}};
  return speech;
}

// The id is set so the tests can show that a recorded speech takes its output name from the file,
// not from the id.
SMILSpeech recorded(const std::string& file, float length) {
  SMILSpeech speech;
  speech.attributes.id = "ignored";
  speech.file = file;
  speech.timing.beginVal = 200.0f;
  speech.timing.endVal = 200.0f + length;
  return speech;
}

}  // namespace

TEST_F(SpeechVisitors, SapiTextOfTheExampleSpeech) {
  VisitorSAPISpeech visitor;
  SMILBlockVariant block = helloWorld();
  visitor.apply(block);
  // The 300 ms silence is the gap from the end of Hello (500) to the start of world (800), and the
  // bookmark name joins the speech id and the mark name, s1 + m1.
  EXPECT_EQ(VisitorSpeech::getText(), "Hello <BOOKMARK MARK=\"s1m1\"/>  <silence msec=\"300\"/> world ");
  EXPECT_EQ(VisitorSpeech::getOutputName(), "s1");
  // 1400 - 100, the speech's end minus its begin.
  EXPECT_EQ(VisitorSpeech::elapsedTime, 1300.0f);
}

TEST_F(SpeechVisitors, PlainTextOfTheExampleSpeech) {
  VisitorSpeech visitor;
  SMILBlockVariant block = helloWorld();
  visitor.apply(block);
  EXPECT_EQ(VisitorSpeech::getText(), "Hello world ");
  EXPECT_EQ(VisitorSpeech::getOutputName(), "s1");
  EXPECT_EQ(VisitorSpeech::elapsedTime, 1300.0f);  // endVal - beginVal
}

TEST_F(SpeechVisitors, RecordedSpeechNamesTheOutputAndCountsItsLengthOnce) {
  for (const bool sapi : {false, true}) {
    std::unique_ptr<VisitorSpeech> visitor =
        sapi ? std::make_unique<VisitorSAPISpeech>() : std::make_unique<VisitorSpeech>();
    SMILBlockVariant block = recorded("greeting.wav", 640.0f);
    std::visit(*visitor, block);
    EXPECT_EQ(VisitorSpeech::getText(), "") << sapi;
    EXPECT_EQ(VisitorSpeech::getOutputName(), "greeting") << sapi;
    // The length is 840 - 200 from the timing, counted once for either visitor.
    EXPECT_EQ(VisitorSpeech::elapsedTime, 640.0f) << sapi;
  }
}

TEST_F(SpeechVisitors, GroupsAreWalkedWithTheVisitorsOwnSpeechOperationAtEveryDepth) {
  // root: [speech a, action, seq: [animation, speech b (text 2000..2400)], recorded c.wav]
  auto root = std::make_shared<SGGroup>();
  auto inner = std::make_shared<SGGroup>();
  inner->kind = 2;
  SMILSpeech a;
  a.attributes.id = "a";
  a.parts = {{0.0f, 1000.0f, "one", 1}};
  SMILSpeech b;
  b.attributes.id = "b";
  b.parts = {{2000.0f, 2400.0f, "two", 1}};
  root->children = {a, SMILAction{}, inner, recorded("c.wav", 500.0f)};
  inner->children = {SMILSpeechAnimation{}, b};
  SMILBlockVariant tree = root;

  VisitorSAPISpeech sapi;
  sapi.apply(tree);
  // the recorded speech adds a blank too: the text as a whole is not empty
  EXPECT_EQ(VisitorSpeech::getText(), "one  <silence msec=\"1000\"/> two  ");
  EXPECT_EQ(VisitorSpeech::getOutputName(), "c");
  EXPECT_EQ(VisitorSpeech::elapsedTime, 2900.0f);

  VisitorSpeech plain;  // constructing clears what the other built
  EXPECT_EQ(VisitorSpeech::getText(), "");
  plain.apply(tree);
  EXPECT_EQ(VisitorSpeech::getText(), "one two ");
  EXPECT_EQ(VisitorSpeech::getOutputName(), "c");
}

TEST_F(SpeechVisitors, SapiMarkupEscapesScriptTextAndMarkIds) {
  SMILSpeech speech;
  speech.attributes.id = "s\"1";
  speech.parts = {{0.0f, 10.0f, "Tom & Jerry <pause> \"said\" 'so'", 1}, {0.0f, 0.0f, "m<1>&", 0}};
  VisitorSAPISpeech visitor;
  SMILBlockVariant block = speech;
  visitor.apply(block);
  // Each of &, <, >, " and ' becomes its XML entity, in the spoken text and in the bookmark name
  // built from the id s"1 and the mark m<1>&.
  EXPECT_EQ(VisitorSpeech::getText(),
            "Tom &amp; Jerry &lt;pause&gt; &quot;said&quot; &apos;so&apos;"
            " <BOOKMARK MARK=\"s&quot;1m&lt;1&gt;&amp;\"/>  ");
}

TEST_F(SpeechVisitors, SilenceLengthsAreTruncatedAndBounded) {
  SMILSpeech speech;
  speech.parts = {{250.9f, 300.0f, "a", 1}, {1e20f, 2e20f, "b", 1}};
  VisitorSAPISpeech visitor;
  SMILBlockVariant block = speech;
  visitor.apply(block);
  // The 250.9 ms lead-in before "a" is cut to 250, and the gap of about 1e20 ms before "b" is held
  // to 2147483647, the largest 32-bit int.
  EXPECT_EQ(VisitorSpeech::getText(), " <silence msec=\"250\"/> a <silence msec=\"2147483647\"/> b ");
}

TEST(RemoveExtension, TextBeforeTheLastDot) {
  EXPECT_EQ(removeExtension("greeting.wav"), "greeting");
  EXPECT_EQ(removeExtension("a.b.wav"), "a.b");
  // A name with no dot gives an empty string, not the name itself; ".wav" also gives an empty
  // string.
  EXPECT_EQ(removeExtension("greeting"), "");
  EXPECT_EQ(removeExtension(".wav"), "");
}
