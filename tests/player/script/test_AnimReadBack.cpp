// Animation scripts written by the SMIL-Agent processing, read back by the
// face's animation-script reader: every line has the fields the reader takes,
// every command lands on its channel as written, and nothing after a hostile
// name or number is lost. Ends with the sample script: its speech, phonemes
// and animation script fill the channels, the visemes following the phonemes.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <tuple>

#include "face/AnimProcessor.h"
#include "face/FaceChannels.h"
#include "face/PhoFileReader.h"
#include "platform/CNumbers.h"
#include "player/script/SMILProcessor.h"
#include "player/script/ScriptProcessorLoader.h"
#include "player/script/VisitorAnim.h"
#include "player/speech/Wave.h"
#include "tests/face/KeyframeFixture.h"
#include "tests/player/script/SMILTestSupport.h"

using namespace smiltest;
using Grael::MorphController;

namespace {

using Target = std::tuple<std::string, std::uint32_t, std::uint32_t, float>;
using Targets = std::vector<Target>;

// The keyframes of a small face: every viseme of the dictionaries, the
// expressions, eye poses and blink the scripts name, and a name that held a
// blank.
const std::vector<std::pair<std::string, std::string>>& keyframes() {
  // A function-local static, built once, so SetUp and the oracle see the same names in the same
  // order.
  static const std::vector<std::pair<std::string, std::string>> list = {
      {"Rest", "Viseme"},     {"b", "Viseme"},       {"f", "Viseme"},      {"th", "Viseme"},
      {"d", "Viseme"},        {"k", "Viseme"},       {"ch", "Viseme"},     {"n", "Viseme"},
      {"r", "Viseme"},        {"aah", "Viseme"},     {"eh", "Viseme"},     {"i", "Viseme"},
      {"oh", "Viseme"},       {"q", "Viseme"},       {"SmileClosed", "Expression"},
      {"Sad", "Expression"},  {"two_words", "Expression"},                 {"LookUp", "Eyes"},
      {"LookLeft", "Eyes"},   {"BlinkEyes", "Eyes"}};
  return list;
}

// The commands of a written script as the reader must take them, computed
// from the text by the format's rules: the oracle the reader is held to.
struct Expected {
  // Maps a line's keyword (Expression or Eyes) to its targets in line order; end is the greatest
  // end time of any line, which processScript must return.
  std::map<std::string, Targets> channels;
  std::vector<Mirel::PointingAction> pointings;
  std::int32_t end = 0;
  // The value of the last BlinkEyes line, 0 if there is none; readBack requires 5000, the blink
  // writeScript writes last.
  std::uint32_t gap = 0;
  std::vector<std::pair<std::string, std::string>> visemes;  // file, dictionary
};

// The character check turns away words such as 1e3 or nan even when the prefix parse takes them
// whole, so only plain signed digits pass.
bool isInt(const std::string& word) {
  std::size_t used = 0;
  return platform::hasNumberPrefix(word.c_str(), &used) && used == word.size() &&
         word.find_first_not_of("-0123456789") == std::string::npos;
}

// The same as isInt, with the dot allowed as well.
bool isDecimal(const std::string& word) {
  std::size_t used = 0;
  return platform::hasNumberPrefix(word.c_str(), &used) && used == word.size() &&
         word.find_first_not_of("-.0123456789") == std::string::npos;
}

// Fails the test for a line the reader would not take back whole.
Expected expect(const std::string& script) {
  std::set<std::string> known;
  for (const auto& k : keyframes()) known.insert(k.first);
  Expected x;
  std::istringstream lines(script);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string word; in >> word;) w.push_back(word);
    // Each keyword has a fixed word count: Expression 5, Eyes 6, Head 8, Viseme 4, BlinkEyes 2.
    // Any other first word gives 0 and fails the line.
    const std::size_t fields = w.empty()               ? 0
                               : w[0] == "Expression" ? 5
                               : w[0] == "Eyes"       ? 6
                               : w[0] == "Head"       ? 8
                               : w[0] == "Viseme"     ? 4
                               : w[0] == "BlinkEyes"  ? 2
                                                      : 0;
    EXPECT_TRUE(fields && w.size() == fields) << "not a whole command: " << line;
    if (!fields || w.size() != fields) continue;
    if (w[0] == "BlinkEyes") {
      EXPECT_TRUE(isInt(w[1])) << line;
      // Parsed as 64-bit and then narrowed to the unsigned gap.
      x.gap = static_cast<std::uint32_t>(platform::parseInt64(w[1]));
      continue;
    }
    if (w[0] == "Viseme") {
      EXPECT_TRUE(isInt(w[2])) << line;
      // A Viseme line's end is field 2 and counts toward the overall end like any other line.
      x.end = std::max(x.end, platform::parseInt(w[2]));
      x.visemes.emplace_back(w[1], w[3]);
      continue;
    }
    // Expression, Eyes and Head lines share fields 2 to 4: start, end and an intensity that must
    // lie within 0 to 1.
    EXPECT_TRUE(isInt(w[2]) && isInt(w[3])) << line;
    EXPECT_TRUE(isDecimal(w[4])) << line;
    const std::int32_t s = platform::parseInt(w[2]);
    const std::int32_t e = platform::parseInt(w[3]);
    const float i = platform::parseFloat(w[4]);
    EXPECT_TRUE(i >= 0.0f && i <= 1.0f) << line;
    x.end = std::max(x.end, e);
    if (w[0] == "Head") {
      for (int k = 5; k < 8; ++k) EXPECT_TRUE(isDecimal(w[k])) << line;
      // Only Head lines of type pointing become pointings; the other Head lines are checked for
      // their numbers only.
      if (w[1] == "pointing")
        x.pointings.push_back({platform::parseFloat(w[5]), platform::parseFloat(w[6]), platform::parseFloat(w[7]), i,
                               static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(e)});
      continue;
    }
    // The pose is field 1 on an Expression line and field 5 on an Eyes line.
    const std::string& pose = w[0] == "Expression" ? w[1] : w[5];
    if (!known.count(pose) || e < s) continue;  // reported by the reader, nothing added
    // g is the ramp length, a quarter of the span plus one, capped at 400; the span is taken in 64
    // bits so that far-apart ends cannot overflow. For 9000..9500: 500/4+1 = 126, so g = 126 and h
    // = 63. For 1.5e6..1.6e6 the cap gives 400.
    const std::uint32_t g = static_cast<std::uint32_t>(std::min<std::int64_t>((std::int64_t{e} - s) / 4 + 1, 400));
    const std::uint32_t h = g / 2;
    const auto us = static_cast<std::uint32_t>(s);
    const auto ue = static_cast<std::uint32_t>(e);
    Targets& t = x.channels[w[0]];
    if (w[0] == "Expression") {
      // An Expression starts straight on its pose. For SmileClosed 9000..9500: (9000,9126),
      // (9126,9374), (9374,9437), then Rest (9437,9500) at weight 1.
      t.insert(t.end(), {{pose, us, us + g, i}, {pose, us + g, ue - g, i}, {pose, ue - g, ue - h, i},
                         {"Rest", ue - h, ue, 1.0f}});
    } else {
      // An Eyes pose starts and ends on Rest. For LookLeft 1000..2500, g = 376 and h = 188: Rest
      // (1000,1188), LookLeft (1188,1376), (1376,2124), (2124,2312), Rest (2312,2500).
      t.insert(t.end(), {{"Rest", us, us + h, 1.0f}, {pose, us + h, us + g, i}, {pose, us + g, ue - g, i},
                         {pose, ue - g, ue - h, i}, {"Rest", ue - h, ue, 1.0f}});
    }
  }
  return x;
}

Targets targetsOf(const std::string& channel) {
  Targets list;
  // A channel that does not exist gives an empty list, which equals the Targets() expected for a
  // channel the oracle never filled.
  const auto found = MorphController::getInstance()->findChannel(channel);
  if (found)
    for (const auto& t : found->getTargets()) list.emplace_back(t->name, t->start, t->end, t->weight);
  return list;
}

class AnimReadBack : public InTempDir {
 protected:
  void SetUp() override {
    // The morph controller is a process-wide instance, so its state is cleared before and after
    // each test. Each keyframe gets its own pose, at x = 1, 2, 3 and so on.
    keyframetest::resetKeyframeState();
    float x = 0.0f;
    for (const auto& [alias, category] : keyframes())
      MorphController::getInstance()->addKeyframe(alias, category, keyframetest::pointPose(alias + "_mesh", x += 1));
    for (const char* dic : {"en.dic", "it.dic", "default.dic"}) {
      const std::string name = (testsupport::sourceDir() / "data/home/lang" / dic).string();
      // Each dictionary load must return a non-empty string, or the test stops there.
      ASSERT_NE(reader.dictionary.load(name), "");
    }
  }
  void TearDown() override { keyframetest::resetKeyframeState(); }

  // Reads the file back and holds the reader's channels to the oracle.
  void readBack(const std::string& file) {
    const std::string text = testsupport::readFile(file);
    const Expected x = expect(text);
    std::ifstream in(file);
    std::int32_t end = 0;
    // The reader's warnings go into said, and its return value is compared with the greatest end
    // time in the file.
    said = keyframetest::stderrOf([&] { end = reader.processScript(in); });
    EXPECT_EQ(end, x.end) << text;
    for (const char* channel : {"Expression", "Eyes"})
      EXPECT_EQ(targetsOf(channel), x.channels.count(channel) ? x.channels.at(channel) : Targets()) << channel << "\n"
                                                                                               << text;
    const auto& pointings = reader.getHeadChannel()->getPointings();
    ASSERT_EQ(pointings.size(), x.pointings.size()) << text;
    for (std::size_t k = 0; k < pointings.size(); ++k) {
      // Every field of each pointing is compared in order, so a swapped or lost value shows up
      // with its index.
      EXPECT_EQ(std::tie(pointings[k].a, pointings[k].b, pointings[k].c, pointings[k].amount, pointings[k].start,
                         pointings[k].end),
                std::tie(x.pointings[k].a, x.pointings[k].b, x.pointings[k].c, x.pointings[k].amount,
                         x.pointings[k].start, x.pointings[k].end))
          << k;
    }
    // The blink line comes last: read, so nothing before it stopped the reader.
    EXPECT_EQ(x.gap, 5000u) << text;
    EXPECT_NE(MorphController::getInstance()->findChannel("BlinkEyes"), nullptr) << text;
    EXPECT_EQ(said.find("Warning: Intensity"), std::string::npos) << said;
  }

  Mirel::AnimProcessor reader;
  std::string said;
};



// Builds a root group of the blocks and has VisitorAnim write name.anim, which readBack reads. The
// optional viseme line naming name.pho is written before the blocks, and the 5000 ms blink after
// them, so the blink is always the file's last line. The writer's messages are captured and thrown
// away.
void writeScript(const std::string& name, std::initializer_list<SMILBlockVariant> blocks, double visemeMs = 0) {
  auto root = std::make_shared<SGGroup>();
  root->children.assign(blocks.begin(), blocks.end());
  SMILBlockVariant tree = root;
  testing::internal::CaptureStderr();
  VisitorAnim anim(name);
  if (visemeMs > 0) VisitorAnim::writeViseme(name + ".pho", visemeMs, "");
  anim.apply(tree);
  VisitorAnim::writeBlink(5000);
  ASSERT_TRUE(VisitorAnim::close());
  testing::internal::GetCapturedStderr();
}

}  // namespace

TEST_F(AnimReadBack, ThePartsExamples) {
  // One command of each kind. The Sad at 1.5e6 ms checks that large times are written whole, not
  // in exponent form.
  writeScript("examples", {animation("ivola-eyes", "LookLeft", 1000, 2500, 0.8f),
                           action("ivola-head", "nod", {"2", "fast"}, 1000, 2500),
                           action("ivola-head", "pointing", {"2", "fast"}, 3000, 4000, 0.5f),
                           animation("", "SmileClosed", 1000, 3000, 0.5f),
                           animation("ivola-face", "Sad", 1.5e6f, 1.6e6f, 1.0f)});
  readBack("examples.anim");
  EXPECT_EQ(said, "");
  // The single LookLeft gives the five Eyes targets; the Expression channel has four targets per
  // line, so eight means two Expression lines.
  EXPECT_EQ(targetsOf("Eyes").size(), 5u);
  EXPECT_EQ(targetsOf("Expression").size(), 8u);
}

TEST_F(AnimReadBack, HostileNamesAndNumbersLoseNothingAfterThem) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  testsupport::writeFile("hostile.pho", "0 0.1\n21 0.35\n0 0.5\n");
  // Names with blanks, empty names, NaN, infinite and out-of-range numbers, and keywords used as
  // names and parameters. Each line must still read back whole and in place.
  writeScript("hostile",
              {animation("ivola-face", "two words", 100, 900, nan), animation("ivola-face", "", 0, 500, 7.0f),
               animation("ivola-face", "Sad", nan, 1e12f, -3.0f), animation("ivola-face", "Sad", -1e12f, 100, inf),
               animation("ivola-eyes", "LookUp", 200, 400, 1e-7f), animation("ivola-head", "Expression", 0, 10, 1),
               animation("ivola-eyes", "Viseme", 10, 20, 1),  // a keyword as a name
               action("ivola-head", "pointing", {"1e3", "fast", "nan", "Expression", "BlinkEyes"}, 100, 200),
               action("ivola-head", "pointing", {"1e39", "-0.5"}, 300, 400, 2.0f),
               action("ivola-head", "", {}, 0, 1), action("ivola-eyes", "look", {"BlinkEyes 7"}, 0, 50),
               action("ivola-eyes", "", {}, 10, 20), action("ivola-face", "Sad", {"Eyes", "x"}, 0, 10),
               action("ivola-hand", "BlinkEyes", {"1"}, 0, 10), action("", "Viseme", {"x.pho"}, 0, 10),
               animation("ivola-face", "SmileClosed", 9000, 9500, 0.5f)},
              1000.0);
  readBack("hostile.anim");
  // The last command is there: nothing before it derailed the reader.
  const Targets expression = targetsOf("Expression");
  ASSERT_FALSE(expression.empty());
  // The final SmileClosed at 9000..9500 ends on Rest (9437,9500), as traced in the oracle.
  EXPECT_EQ(expression.back(), Target("Rest", 9437, 9500, 1.0f));
  // The blank in "two words" was written as two_words, which is a known alias, so it gives the
  // first target.
  EXPECT_EQ(std::get<0>(expression.front()), "two_words");
  // The viseme line named the placeholder dictionary, which holds the engines' phonemes.
  EXPECT_EQ(reader.getTotalMs(), 500);
  EXPECT_EQ(targetsOf("Viseme").size(), 3u);
  // Every pose written resolved to a loaded alias.
  EXPECT_EQ(said.find("Could not find alias"), std::string::npos) << said;
}

// The sample script through the real engine and the processor, then into the
// channels as the face application loads its outputs.
TEST_F(AnimReadBack, TheSampleScriptFillsTheChannels) {
  // Gives the temporary working folder its own lang copy of the dictionaries, beside the outputs
  // the processor writes.
  std::filesystem::copy(testsupport::sourceDir() / "data/home/lang", "lang");
  ScriptProcessorLoader loader;
  std::istringstream list(sampleProcessorList());
  ASSERT_TRUE(loader.loadFromStream(list));
  const auto processor = loader.getScriptProcessor("SMIL-Agent");
  const std::string sample = testsupport::readFile((testsupport::sourceDir() / "data/home/sample.smil").string());
  testing::internal::CaptureStderr();
  ASSERT_TRUE(processor->process(sample, "TempFile"));
  testing::internal::GetCapturedStderr();
  // The processor reports a single output, and it is the file read back.
  ASSERT_EQ(processor->outputs, std::vector<std::string>{"s2.anim"});

  readBack("s2.anim");
  EXPECT_EQ(said, "");
  EXPECT_EQ(std::get<0>(targetsOf("Expression").front()), "SmileClosed");
  // Eyes targets open on Rest, so index 1 is the first pose.
  EXPECT_EQ(std::get<0>(targetsOf("Eyes").at(1)), "LookUp");
  ASSERT_EQ(reader.getHeadChannel()->getPointings().size(), 1u);

  // The visemes follow the phonemes of s2.pho through the "en" dictionary.
  PhoFileReader pho;
  const std::vector<PhonemeDuration> phonemes = pho.load("s2.pho");
  // The visemes cover exactly the phonemes' span, and that span is within 2 ms of the synthesised
  // wave's length.
  EXPECT_EQ(reader.getTotalMs(), pho.lastEndMs());
  EXPECT_NEAR(reader.getTotalMs(), CWave("s2.wav").durationMs, 2);
  const auto& aliases = reader.dictionary.getAliases("en");
  Targets expected;
  // t walks the phonemes end to end from zero; every viseme target has weight 0.6.
  std::uint32_t t = 0;
  for (const PhonemeDuration& p : phonemes) {
    const std::string alias = aliases.at(p.phoneme);
    // A Rest longer than 200 ms is split so that its last 50 ms stand alone: a 300 ms Rest at 0
    // gives (0,250) and (250,300).
    if (alias == "Rest" && p.durationMs > 200) {
      expected.emplace_back("Rest", t, t + p.durationMs - 50, 0.6f);
      expected.emplace_back("Rest", t + p.durationMs - 50, t + p.durationMs, 0.6f);
    } else {
      expected.emplace_back(alias, t, t + p.durationMs, 0.6f);
    }
    t += p.durationMs;
  }
  EXPECT_EQ(targetsOf("Viseme"), expected);
  // The durations add up to the file's last end, so the phonemes leave no gaps.
  EXPECT_EQ(t, static_cast<std::uint32_t>(pho.lastEndMs()));
}
