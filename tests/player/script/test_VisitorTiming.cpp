// The timing resolver: clock values, own timing, par and seq placement,
// references to speeches and marks, and the times of speech parts.

#include "player/script/VisitorTiming.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

class VisitorTimingTest : public ::testing::Test {
 protected:
  void TearDown() override { VisitorTiming::reset(); }
};

std::shared_ptr<SGGroup> group(int kind, std::initializer_list<SMILBlockVariant> children) {
  auto g = std::make_shared<SGGroup>();
  g->kind = kind;
  g->children.assign(children.begin(), children.end());
  return g;
}

// A parsed speech: it holds its spoken length.
SMILSpeech speech(const std::string& id, float lengthMs) {
  SMILSpeech s;
  s.attributes.id = id;
  s.timing.endVal = lengthMs;
  return s;
}

SMILSpeechAnimation animation(const std::string& begin, const std::string& end, const std::string& dur) {
  SMILSpeechAnimation a;
  a.timing.begin = begin;
  a.timing.end = end;
  a.timing.dur = dur;
  return a;
}

SMILSpeechAnimation reference(const std::string& id, const std::string& beginMark = "",
                              const std::string& endMark = "") {
  SMILSpeechAnimation a;
  a.contentId = id;
  a.contentBegin = beginMark;
  a.contentEnd = endMark;
  return a;
}

template <typename Block>
const SMILTiming& timingOf(const std::shared_ptr<SGGroup>& g, std::size_t child) {
  return std::get<Block>(g->children.at(child)).timing;
}

// The times a block should have.
void expectTimes(const SMILTiming& t, float begin, float end) {
  EXPECT_EQ(t.beginVal, begin);
  EXPECT_EQ(t.endVal, end);
}

// Times a tree under a root group of kind 0.
std::shared_ptr<SGGroup> timed(std::initializer_list<SMILBlockVariant> children, MarkTimeMap marks = {}) {
  SMILBlockVariant root = group(0, children);
  VisitorTiming(std::move(marks)).apply(root);
  VisitorTiming::reset();
  return std::get<std::shared_ptr<SGGroup>>(root);
}

}  // namespace

TEST_F(VisitorTimingTest, ClockValues) {
  const struct {
    const char* text;
    float ms;
  } cases[] = {
      {"", 0.0f},        {"2.5", 2500.0f},     {"2.5s", 2500.0f},   {"250ms", 250.0f},  {"25ms", 250.0f},
      {"2ms", 200.0f},   {"2min", 200.0f},     {"1:30", 90000.0f},  {"1::30", 90000.0f}, {"1:30:", 90000.0f},
      {".5", 500.0f},    {"1:00:00", 3600000.0f}, {"2:01:30.5", 7290500.0f}, {"0", 0.0f},
      {"abc", -1.0f},    {"-5", -1.0f},        {":30", -1.0f},      {" 5", -1.0f},
      // More than hours, minutes and seconds is no clock value.
      {"1:2:3:4", -1.0f}, {"0:0:0:1.5", -1.0f}, {"1::2::3", 3723000.0f},
  };
  for (const auto& c : cases) EXPECT_EQ(VisitorTiming::parseClockValue(c.text), c.ms) << '"' << c.text << '"';
  EXPECT_TRUE(std::isinf(VisitorTiming::parseClockValue(std::string(400, '9'))));
}

TEST_F(VisitorTimingTest, OwnTiming) {
  const struct {
    const char* begin;
    const char* end;
    const char* dur;
    float beginVal;
    float endVal;
  } cases[] = {
      {"1", "", "2", 1000, 3000},   {"1", "5", "2", 1000, 3000}, {"1", "5", "10", 1000, 5000},
      {"2", "", "", 2000, 2000},    {"", "4", "", 0, 4000},      {"", "", "3", 0, 3000},
      {"1", "3", "2", 1000, 3000},  {"x", "", "2", 0, 1999},  // an invalid begin counts as -1 in begin + dur
      {"", "", "", 0, 0},
  };
  for (const auto& c : cases) {
    const auto root = timed({animation(c.begin, c.end, c.dur)});
    const SMILTiming& t = timingOf<SMILSpeechAnimation>(root, 0);
    EXPECT_EQ(t.beginVal, c.beginVal) << c.begin << "|" << c.end << "|" << c.dur;
    EXPECT_EQ(t.endVal, c.endVal) << c.begin << "|" << c.end << "|" << c.dur;
  }
}

TEST_F(VisitorTimingTest, SeqAndPar) {
  const auto root = timed({group(2, {speech("a", 1000), speech("b", 2000)})});
  const auto seq = std::get<std::shared_ptr<SGGroup>>(root->children[0]);
  EXPECT_EQ(timingOf<SMILSpeech>(seq, 0).beginVal, 0.0f);
  EXPECT_EQ(timingOf<SMILSpeech>(seq, 0).endVal, 1000.0f);
  EXPECT_EQ(timingOf<SMILSpeech>(seq, 1).beginVal, 1000.0f);
  EXPECT_EQ(timingOf<SMILSpeech>(seq, 1).endVal, 3000.0f);
  EXPECT_EQ(seq->timing.endVal, 3000.0f);

  // One voice speaks one speech at a time: the second speech of a par is
  // heard after the first, and begins there.
  const auto parRoot = timed({group(1, {speech("c", 1000), speech("d", 2000), animation("", "", "1")})});
  const auto par = std::get<std::shared_ptr<SGGroup>>(parRoot->children[0]);
  expectTimes(timingOf<SMILSpeech>(par, 0), 0, 1000);
  expectTimes(timingOf<SMILSpeech>(par, 1), 1000, 3000);  // its end shifted by the par's length so far
  // Blocks that are no speech keep the par's begin.
  expectTimes(timingOf<SMILSpeechAnimation>(par, 2), 0, 4000);
  EXPECT_EQ(par->timing.beginVal, 0.0f);
  EXPECT_EQ(par->timing.endVal, 4000.0f);
}

// Speeches are heard one after another in the order of the tree, whatever
// group holds them: a speech that would begin before the one before it has
// been heard begins where that one ends, and its end moves with it.
TEST_F(VisitorTimingTest, ASpeechBeginsWhereTheSpeechBeforeItIsHeard) {
  auto late = speech("late", 500);
  late.timing.begin = "2";
  const auto root = timed({group(2, {speech("a", 1000), speech("b", 2000)}), group(1, {speech("c", 1000)}),
                           speech("silent", 0), late, speech("d", 300)});
  const auto par = std::get<std::shared_ptr<SGGroup>>(root->children[1]);
  expectTimes(timingOf<SMILSpeech>(par, 0), 3000, 4000);
  EXPECT_EQ(par->timing.endVal, 4000.0f);
  // A speech of no sound is heard nowhere: it keeps its times and takes
  // none from the next.
  expectTimes(timingOf<SMILSpeech>(root, 2), 0, 0);
  expectTimes(timingOf<SMILSpeech>(root, 3), 4000, 4500);
  expectTimes(timingOf<SMILSpeech>(root, 4), 4500, 4800);
}

TEST_F(VisitorTimingTest, NestedGroupsFollowTheirSeq) {
  auto inner = group(1, {speech("b", 500), animation("0.25", "", "")});
  inner->timing.begin = "1";
  const auto root = timed({group(2, {speech("a", 1000), inner, speech("c", 200)})});
  const auto seq = std::get<std::shared_ptr<SGGroup>>(root->children[0]);
  EXPECT_EQ(inner->timing.beginVal, 2000.0f);  // after a, plus its own begin
  EXPECT_EQ(timingOf<SMILSpeech>(inner, 0).beginVal, 2000.0f);
  EXPECT_EQ(timingOf<SMILSpeech>(inner, 0).endVal, 2500.0f);
  // Not shifted by the par's length so far, but its end is.
  EXPECT_EQ(timingOf<SMILSpeechAnimation>(inner, 1).beginVal, 2250.0f);
  EXPECT_EQ(timingOf<SMILSpeechAnimation>(inner, 1).endVal, 2750.0f);
  EXPECT_EQ(inner->timing.endVal, 2750.0f);
  EXPECT_EQ(timingOf<SMILSpeech>(seq, 2).beginVal, inner->timing.endVal);
}

TEST_F(VisitorTimingTest, ReferencesToSpeechesAndMarks) {
  auto s1 = speech("s1", 2000);
  s1.timing.begin = "1";
  const auto root = timed({reference("s1"), group(2, {s1}), reference("s1"), reference("s1", "m1", "m2"),
                           reference("s1", "m1"), reference("s1", "nomark", ""), reference("nobody")},
                          {{"s1m1", 400.0f}, {"s1m2", 900.0f}});
  // Before the speech: not yet registered, so nothing changes.
  EXPECT_EQ(timingOf<SMILSpeechAnimation>(root, 0).beginVal, 0.0f);
  EXPECT_EQ(timingOf<SMILSpeechAnimation>(root, 0).endVal, 0.0f);
  EXPECT_EQ(timingOf<SMILSpeechAnimation>(root, 2).beginVal, 1000.0f);
  EXPECT_EQ(timingOf<SMILSpeechAnimation>(root, 2).endVal, 3000.0f);
  // A mark is heard at its time within its speech after the speech's begin.
  EXPECT_EQ(timingOf<SMILSpeechAnimation>(root, 3).beginVal, 1400.0f);
  EXPECT_EQ(timingOf<SMILSpeechAnimation>(root, 3).endVal, 1900.0f);
  EXPECT_EQ(timingOf<SMILSpeechAnimation>(root, 4).beginVal, 1400.0f);
  EXPECT_EQ(timingOf<SMILSpeechAnimation>(root, 4).endVal, 3000.0f);
  EXPECT_EQ(timingOf<SMILSpeechAnimation>(root, 5).beginVal, 1000.0f);  // unknown mark: the speech's begin
  EXPECT_EQ(timingOf<SMILSpeechAnimation>(root, 6).endVal, 0.0f);
  EXPECT_TRUE(VisitorTiming::speeches.empty());  // reset after the pass
  EXPECT_TRUE(VisitorTiming::parents.empty());
}

// A block before its speech in the tree takes that speech's marks where they
// are heard all the same, once the pass has timed the speech; what it takes
// from the speech as a whole stays as it was.
TEST_F(VisitorTimingTest, MarksOfASpeechLaterInTheTreeAreHeardWhereItIs) {
  const auto root = timed({group(2, {speech("s0", 1500), group(1, {reference("s1", "m1", "m2"), reference("s1", "m1"),
                                                                   speech("s1", 2000)})})},
                          {{"s1m1", 400.0f}, {"s1m2", 900.0f}});
  const auto seq = std::get<std::shared_ptr<SGGroup>>(root->children[0]);
  const auto par = std::get<std::shared_ptr<SGGroup>>(seq->children[1]);
  EXPECT_EQ(timingOf<SMILSpeech>(par, 2).beginVal, 1500.0f);
  expectTimes(timingOf<SMILSpeechAnimation>(par, 0), 1900, 2400);
  expectTimes(timingOf<SMILSpeechAnimation>(par, 1), 1900, 0);
}

TEST_F(VisitorTimingTest, SpeechParts) {
  SMILSpeech s = speech("s", 1500);
  s.timing.begin = "1";
  s.parts = {{0, 0, "A", 1}, {0, 0, "m", 0}, {0, 0, "B", 1}};
  SMILSpeech t = speech("t", 1000);
  t.parts = {{0, 0, "C", 1}, {0, 0, "D", 1}};
  const auto root = timed({s, t}, {{"sm", 400.0f}});
  const auto& sp = std::get<SMILSpeech>(root->children[0]);
  EXPECT_EQ(sp.timing.beginVal, 1000.0f);
  EXPECT_EQ(sp.timing.endVal, 2500.0f);
  EXPECT_EQ(sp.parts[0].begins, 1000.0f);
  EXPECT_EQ(sp.parts[0].ends, 1400.0f);
  EXPECT_EQ(sp.parts[1].begins, 0.0f);  // a mark keeps 0
  EXPECT_EQ(sp.parts[1].ends, 0.0f);
  EXPECT_EQ(sp.parts[2].begins, 1400.0f);
  EXPECT_EQ(sp.parts[2].ends, 2500.0f);
  // t is heard after s.
  const auto& tp = std::get<SMILSpeech>(root->children[1]).parts;
  EXPECT_EQ(tp[0].begins, 2500.0f);
  EXPECT_EQ(tp[0].ends, 2500.0f);  // ends where the next begins
  EXPECT_EQ(tp[1].begins, 2500.0f);
  EXPECT_EQ(tp[1].ends, 3500.0f);
}

TEST_F(VisitorTimingTest, MarkTimes) {
  const VisitorTiming timing({{"a", 5.0f}});
  EXPECT_EQ(timing.getMarkTime("a"), 5.0f);
  EXPECT_EQ(timing.getMarkTime("b"), 0.0f);
  EXPECT_EQ(timing.getMarkTime(""), 0.0f);
}
