// The timing resolver: clock values, own timing, par and seq placement,
// references to speeches and marks, and the times of speech parts.

#include "player/script/VisitorTiming.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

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

// A parsed speech that has its own begin attribute.
SMILSpeech speechAt(const std::string& id, float lengthMs, const std::string& begin) {
  SMILSpeech s = speech(id, lengthMs);
  s.timing.begin = begin;
  return s;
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

using Times = std::vector<std::pair<float, float>>;

// The begin and end of every block of that kind, depth first in tree order;
// `textEnd` the end of the last text part of the speeches.
template <typename Block>
Times timesOf(const SMILBlockVariant& tree, float* textEnd = nullptr) {
  Times found;
  const std::function<void(const SMILBlockVariant&)> collect = [&](const SMILBlockVariant& block) {
    if (const auto* g = std::get_if<std::shared_ptr<SGGroup>>(&block)) {
      for (const SMILBlockVariant& child : (*g)->children) collect(child);
    } else if (const auto* b = std::get_if<Block>(&block)) {
      found.emplace_back(b->timing.beginVal, b->timing.endVal);
      if constexpr (std::is_same_v<Block, SMILSpeech>) {
        for (const SpeechPart& part : b->parts)
          if (textEnd && part.kind == SpeechPart::kText) *textEnd = part.ends;
      }
    }
  };
  collect(tree);
  return found;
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

// A speech is heard for its own length from where it begins, wherever the
// pass moves it to: its end, its text parts and every block that takes its
// times or its marks end where it is heard to. The group that holds it ends
// there too, and whatever follows the group begins there.
TEST_F(VisitorTimingTest, ASpeechEndsWhereItIsHeardToWhereverItBegins) {
  const MarkTimeMap marks{{"s1m", 1000.0f}};
  const auto withText = [](SMILSpeech s) {
    s.parts = {{0, 0, "A", SpeechPart::kText}, {0, 0, "m", SpeechPart::kMark}, {0, 0, "B", SpeechPart::kText}};
    return s;
  };
  const auto recorded = [](const std::string& id, float lengthMs, const std::string& begin) {
    SMILSpeech s = speechAt(id, lengthMs, begin);
    s.file = id + ".wav";
    return s;
  };
  struct Case {
    const char* name;
    SMILBlockVariant tree;
    Times speeches;  // in tree order
    Times blocks;    // of the speech animations, in tree order
    float textEnd;   // of the last text part
  };
  const std::vector<Case> cases{
      {"a par of three speeches whose begins are 0, 2.5 s and 0.2 s",
       group(2, {group(1, {speech("s0", 2598), withText(speechAt("s1", 1911, "2.5")), reference("s1"),
                           reference("s1", "m"), speechAt("s2", 980, "0.2"), reference("s2")}),
                 speech("next", 100)}),
       {{0, 2598}, {2598, 4509}, {4509, 5489}, {5489, 5589}},
       {{2598, 4509}, {3598, 4509}, {4509, 5489}},
       4509},
      {"a par inside a par",
       group(1, {speech("s0", 1000), group(1, {speechAt("s1", 500, "0.5"), reference("s1")}), reference("s1")}),
       {{0, 1000}, {1000, 1500}},
       {{1000, 1500}, {1000, 1500}},
       0},
      {"a par of recorded speeches, then a seq",
       group(2, {group(1, {recorded("r0", 300, ""), recorded("r1", 300, "0.1"), reference("r1")}),
                 group(2, {recorded("r2", 200, "")})}),
       {{0, 300}, {300, 600}, {600, 800}},
       {{300, 600}},
       0},
      // Heard after the speech before it has ended, it is not moved; the
      // par's length so far is no part of its time either.
      {"a speech of a par that begins after the one before it",
       group(2, {group(1, {recorded("r0", 300, ""), recorded("r1", 500, "1"), reference("r1")}),
                 speech("next", 100)}),
       {{0, 300}, {1000, 1500}, {1500, 1600}},
       {{1000, 1500}},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SMILBlockVariant root = timed({c.tree}, marks);
    float textEnd = 0.0f;
    EXPECT_EQ(timesOf<SMILSpeech>(root, &textEnd), c.speeches);
    EXPECT_EQ(timesOf<SMILSpeechAnimation>(root), c.blocks);
    EXPECT_EQ(textEnd, c.textEnd);
    // The group ends with its last speech.
    EXPECT_EQ(std::get<std::shared_ptr<SGGroup>>(c.tree)->timing.endVal, c.speeches.back().second);
  }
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
  // Before the speech: placed as after it, once the pass has timed it.
  EXPECT_EQ(timingOf<SMILSpeechAnimation>(root, 0).beginVal, 1000.0f);
  EXPECT_EQ(timingOf<SMILSpeechAnimation>(root, 0).endVal, 3000.0f);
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
// are heard all the same, once the pass has timed the speech, and its end
// where it names no mark for it.
TEST_F(VisitorTimingTest, MarksOfASpeechLaterInTheTreeAreHeardWhereItIs) {
  const auto root = timed({group(2, {speech("s0", 1500), group(1, {reference("s1", "m1", "m2"), reference("s1", "m1"),
                                                                   speech("s1", 2000)})})},
                          {{"s1m1", 400.0f}, {"s1m2", 900.0f}});
  const auto seq = std::get<std::shared_ptr<SGGroup>>(root->children[0]);
  const auto par = std::get<std::shared_ptr<SGGroup>>(seq->children[1]);
  EXPECT_EQ(timingOf<SMILSpeech>(par, 2).beginVal, 1500.0f);
  expectTimes(timingOf<SMILSpeechAnimation>(par, 0), 1900, 2400);
  expectTimes(timingOf<SMILSpeechAnimation>(par, 1), 1900, 3500);
}

// A block before its speech in the tree is placed as it would be after it:
// at the speech where it is heard, or at its marks as heard. Only a speech
// that is never heard leaves a block where it was.
TEST_F(VisitorTimingTest, ABlockBeforeItsSpeechIsPlacedAsAfterIt) {
  const MarkTimeMap marks{{"s1m", 300.0f}, {"s1m2", 600.0f}};
  struct Case {
    const char* name;
    SMILBlockVariant tree;
    Times blocks;  // of the speech animations, in tree order
  };
  const std::vector<Case> cases{
      {"the whole speech, before and after it",
       group(2, {reference("s1"), group(2, {speech("a", 1000), speech("s1", 2000)}), reference("s1")}),
       {{1000, 3000}, {1000, 3000}}},
      {"a mark of a speech in the next par",
       group(2, {group(1, {speech("a", 1000), reference("s1", "m")}), group(1, {speech("s1", 800)}),
                 reference("s1", "m")}),
       {{1300, 1800}, {1300, 1800}}},
      {"two marks of a later speech",
       group(2, {reference("s1", "m", "m2"), speech("a", 1000), speech("s1", 800)}), {{1300, 1600}}},
      {"the end at a mark, the begin at the speech",
       group(2, {reference("s1", "", "m"), speech("a", 1000), speech("s1", 800)}), {{1000, 1300}}},
      // An engine that gives no marks: the gesture spans its speech.
      {"a mark the engine did not give", group(2, {reference("s2", "m"), speech("a", 1000), speech("s2", 800)}),
       {{1000, 1800}}},
      {"two marks the engine did not give, before and after their speech",
       group(2, {reference("s2", "m", "m2"), speech("a", 1000), speech("s2", 800), reference("s2", "m", "m2")}),
       {{1000, 1800}, {1000, 1800}}},
      {"a mark that is heard and one that is not",
       group(2, {reference("s1", "m", "m3"), speech("a", 1000), speech("s1", 800), reference("s1", "m3", "m2")}),
       {{1300, 1800}, {1000, 1600}}},
      {"a speech that is never heard",
       group(2, {reference("nobody"), reference("nobody", "m"), speech("a", 1000)}), {{0, 0}, {0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(timesOf<SMILSpeechAnimation>(timed({c.tree}, marks)), c.blocks);
    EXPECT_TRUE(VisitorTiming::awaiting.empty());
  }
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
