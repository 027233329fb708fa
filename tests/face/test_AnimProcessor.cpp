// Keyframe-animation scripts and phoneme tracks over a small loaded face: the
// targets each command makes, the order of the channels, blinks, phoneme
// visemes and holds, the end times, and scripts no writer would write.

#include "face/AnimProcessor.h"
#include "face/FaceChannels.h"

#include "FaceFixture.h"
#include "support/EndlessFiles.h"

#include <algorithm>
#include <filesystem>
#include <cmath>
#include <cstdint>
#include <functional>
#include <sstream>
#include <tuple>

using facefixture::LoadedFaceTest;

namespace {

using Target = std::tuple<std::string, std::uint32_t, std::uint32_t, float>;

class ScriptTest : public LoadedFaceTest {
 protected:
  void SetUp() override {
    LoadedFaceTest::SetUp();
    if (HasFatalFailure()) return;
    std::istringstream dic("en\np b\na aah\nt d\nsil Rest\n");
    processor().dictionary.parse(dic);
  }

  Mirel::AnimProcessor& processor() { return face->animProcessor; }

  // Runs a script; what it wrote to the error stream goes to `said`.
  std::int32_t run(const std::string& script) {
    std::istringstream in(script);
    std::int32_t end = 0;
    said = keyframetest::stderrOf([&] { end = face->loadAnim(in); });
    return end;
  }
  std::int32_t phonemes(const std::string& pho) {
    std::istringstream in(pho);
    std::int32_t total = 0;
    said = keyframetest::stderrOf([&] { total = face->loadPho(in, "en"); });
    return total;
  }

  static std::vector<std::string> channelNames() {
    std::vector<std::string> names;
    for (const auto& channel : controller().getChannels()) names.push_back(channel->getName());
    return names;
  }
  static std::vector<Target> targets(const std::string& channel) {
    std::vector<Target> list;
    const auto found = controller().findChannel(channel);
    if (!found) return list;
    for (const auto& t : found->getTargets()) list.emplace_back(t->name, t->start, t->end, t->weight);
    return list;
  }
  Mirel::HeadChannel& head() { return *processor().getHeadChannel(); }

  // The played face at each time (ms from the start, in frames of at most
  // 20 ms): a weighted sum of every deformed vertex and normal of the result,
  // which any vertex that moves changes.
  std::vector<double> playedAt(const std::vector<std::uint32_t>& times) {
    face->rewindAnimation();
    std::vector<double> sums;
    std::uint32_t clock = 0;
    for (const std::uint32_t t : times) {
      for (; clock < t; clock += std::min<std::uint32_t>(20, t - clock))
        face->update(std::min<std::uint32_t>(20, t - clock));
      double sum = 0;
      const auto& drawables = controller().getResult().getDrawables();
      for (std::size_t i = 0; i < drawables.size(); ++i) {
        const Grael::DeformableGeometry* m = mesh(drawables[i]->getMeshName());
        for (std::size_t v = 0; v < m->getDeformedVertices().size(); ++v) {
          const double w = double(i + 1) * double(v + 1);
          const Grael::Vector3 p = m->getDeformedVertices()[v];
          const Grael::Vector3 n = m->getNormals().at(v);
          sum += w * (p.x + 2.0 * p.y + 3.0 * p.z) + 0.5 * w * (n.x + 2.0 * n.y + 3.0 * n.z);
        }
      }
      sums.push_back(sum);
    }
    return sums;
  }

  std::string said;
};

// Serves a script line by line and runs `beforeLine(k)` just before it hands
// out line k (from 0), so that a test can change files while the script is
// being read.
class LineByLine : public std::streambuf {
 public:
  LineByLine(std::vector<std::string> lines, std::function<void(std::size_t)> beforeLine)
      : lines_(std::move(lines)), beforeLine_(std::move(beforeLine)) {}

 protected:
  int_type underflow() override {
    if (next_ == lines_.size()) return traits_type::eof();
    beforeLine_(next_);
    std::string& line = lines_[next_++];
    setg(&line[0], &line[0], &line[0] + line.size());
    return traits_type::to_int_type(line[0]);
  }

 private:
  std::vector<std::string> lines_;
  std::function<void(std::size_t)> beforeLine_;
  std::size_t next_ = 0;
};

TEST_F(ScriptTest, EmptyScriptListsOnlyTheHeadChannel) {
  EXPECT_EQ(0, run(""));
  EXPECT_EQ((std::vector<std::string>{"Head"}), channelNames());
  EXPECT_EQ(0, processor().getTotalMs());
  EXPECT_EQ(0, run("   \n\n"));
  EXPECT_EQ("", said);
}

TEST_F(ScriptTest, ExpressionRampsAndIntensities) {
  EXPECT_EQ(3000, run("Expression SmileClosed 1000 3000 0.5\n"));
  EXPECT_EQ((std::vector<std::string>{"Expression", "Head"}), channelNames());
  EXPECT_EQ((std::vector<Target>{{"SmileClosed", 1000, 1400, 0.5f},
                                 {"SmileClosed", 1400, 2600, 0.5f},
                                 {"SmileClosed", 2600, 2800, 0.5f},
                                 {"Rest", 2800, 3000, 1.0f}}),
            targets("Expression"));
  EXPECT_EQ("", said);

  // Out of range intensities are clamped with a warning.
  const std::string warning = "Warning: Intensity for expression SmileClosed is out of acceptable range, clamped.\n";
  run("Expression SmileClosed 0 100 1.5");
  EXPECT_EQ(warning, said);
  EXPECT_EQ(1.0f, std::get<3>(targets("Expression").at(0)));
  run("Expression SmileClosed 0 100 -0.2");
  EXPECT_EQ(warning, said);
  EXPECT_EQ(0.0f, std::get<3>(targets("Expression").at(0)));
  // Short spans: g = span / 4 + 1, h = g / 2; a missing intensity is 1.
  run("Expression SmileClosed 10 20");
  EXPECT_EQ((std::vector<Target>{{"SmileClosed", 10, 13, 1.0f},
                                 {"SmileClosed", 13, 17, 1.0f},
                                 {"SmileClosed", 17, 19, 1.0f},
                                 {"Rest", 19, 20, 1.0f}}),
            targets("Expression"));

  // A missing keyframe is named and adds nothing; its end still counts.
  EXPECT_EQ(500, run("Expression Sad 0 500 1\n"));
  EXPECT_EQ("Cannot find expression Sad in dictionary! Ignoring...\n", said);
  EXPECT_EQ((std::vector<std::string>{"Head"}), channelNames());
}

TEST_F(ScriptTest, EyeRampsAndShortCommands) {
  EXPECT_EQ(1100, run("Eyes look 1000 1100 0.8 LookLeft\n"));
  EXPECT_EQ((std::vector<Target>{{"Rest", 1000, 1013, 1.0f},
                                 {"LookLeft", 1013, 1026, 0.8f},
                                 {"LookLeft", 1026, 1074, 0.8f},
                                 {"LookLeft", 1074, 1087, 0.8f},
                                 {"Rest", 1087, 1100, 1.0f}}),
            targets("Eyes"));
  // Above 1 is clamped with the keyframe's name; below 0 is not corrected.
  run("Eyes look 0 100 2 LookLeft");
  EXPECT_EQ("Warning: Intensity for expression LookLeft is out of acceptable range, clamped.\n", said);
  run("Eyes look 0 100 -0.5 LookLeft");
  EXPECT_EQ("", said);
  EXPECT_EQ(-0.5f, std::get<3>(targets("Eyes").at(1)));

  // A command without its keyframe takes the next keyword as the keyframe
  // name; that command is lost, its fields read as words.
  EXPECT_EQ(100, run("Eyes look 0 100 1\nExpression SmileClosed 0 4000 1\n"));
  EXPECT_EQ("Cannot find action keyframe Expression for eye channel for action: look\n", said);
  EXPECT_EQ((std::vector<std::string>{"Head"}), channelNames());
}

TEST_F(ScriptTest, CommandsEndingBeforeTheyStartAreSkipped) {
  EXPECT_EQ(1000, run("Expression SmileClosed 3000 1000 1\nEyes look 900 100 1 LookLeft\nExpression SmileClosed 0 500 1"));
  EXPECT_EQ("AnimProcessor: Expression SmileClosed ends at 1000 before its start 3000; skipped\n"
            "AnimProcessor: Eyes look ends at 100 before its start 900; skipped\n",
            said);
  EXPECT_EQ((std::vector<std::string>{"Expression", "Head"}), channelNames());
  EXPECT_EQ(4u, targets("Expression").size());
}

// An expression or eye command of no length shows nothing, at 0 ms as at any
// other time: played for 6 s under a phoneme track, the face stays at rest.
TEST_F(ScriptTest, CommandsOfNoLengthShowNothing) {
  for (const char* command : {"Expression SmileClosed 0 0 1", "Expression SmileClosed 500 500 1",
                              "Eyes look 0 0 1 LookLeft", "Eyes look 500 500 1 LookLeft"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(6000, run(std::string(command) + "\nViseme none 6000 en\n"));
    EXPECT_EQ("", said);
    EXPECT_TRUE(targets("Expression").empty());
    EXPECT_TRUE(targets("Eyes").empty());
    face->rewindAnimation();
    const Grael::Entity& rest = controller().getKeyframe("Rest");
    float largest = 0.0f;
    for (int t = 40; t <= 6000; t += 40) {
      const Grael::Entity& result = face->update(40);
      ASSERT_EQ(rest.getDrawables().size(), result.getDrawables().size());
      for (std::size_t i = 0; i < rest.getDrawables().size(); ++i) {
        const auto& at = mesh(result.getDrawables()[i]->getMeshName())->getDeformedVertices();
        const auto& still = mesh(rest.getDrawables()[i]->getMeshName())->getVertices();
        ASSERT_EQ(still.size(), at.size());
        for (std::size_t v = 0; v < at.size(); ++v) largest = std::max(largest, (at[v] - still[v]).length());
      }
    }
    EXPECT_EQ(0.0f, largest);
  }
}

TEST_F(ScriptTest, ChannelsInTheOrderTheScriptNamesThemHeadLast) {
  const std::string pho = dir.file("speech.pho");
  testsupport::writeFile(pho, "p 0.25\na 0.5\n");
  const std::string script = "Head pointing 0 1000 1 10 0 0\n"
                             "Eyes look 0 900 1 LookLeft\n"
                             "Viseme " + pho + " 700 en\n"
                             "Expression SmileClosed 0 800 1\n"
                             "Eyes look 1000 1900 1 LookLeft\n"
                             "BlinkEyes 5000\n";
  EXPECT_EQ(1900, run(script));
  EXPECT_EQ((std::vector<std::string>{"Eyes", "Viseme", "Expression", "BlinkEyes", "Head"}), channelNames());
  EXPECT_EQ(10u, targets("Eyes").size());
  EXPECT_EQ(500, processor().getTotalMs());
  ASSERT_EQ(1u, head().getPointings().size());
  const Mirel::PointingAction& p = head().getPointings()[0];
  EXPECT_EQ(std::make_tuple(0u, 1000u, 10.0f, 0.0f, 0.0f, 1.0f), std::make_tuple(p.start, p.end, p.a, p.b, p.c, p.amount));

  // Other head modes, and a gesture cut short by the end of the script, do nothing;
  // a new script forgets the old gestures.
  EXPECT_EQ(3000, run("Head nod 0 1000 1 5 0 0\nHead pointing 0 3000 1 5 0"));
  EXPECT_TRUE(head().getPointings().empty());
  EXPECT_EQ((std::vector<std::string>{"Head"}), channelNames());
}

TEST_F(ScriptTest, BlinksEveryGapUntilTheEnd) {
  EXPECT_EQ(12000, run("Expression SmileClosed 0 12000 1\nBlinkEyes 5000\n"));
  EXPECT_EQ((std::vector<Target>{{"Rest", 1500, 1550, 1.0f},
                                 {"BlinkEyes", 1550, 1700, 1.0f},
                                 {"Rest", 1700, 1750, 1.0f},
                                 {"Rest", 6750, 6800, 1.0f},
                                 {"BlinkEyes", 6800, 6950, 1.0f},
                                 {"Rest", 6950, 7000, 1.0f}}),
            targets("BlinkEyes"));
  // The last gap read counts.
  run("BlinkEyes 100 Expression SmileClosed 0 2000 1 BlinkEyes 0");
  EXPECT_EQ(nullptr, controller().findChannel("BlinkEyes"));
  run("BlinkEyes 0 Expression SmileClosed 0 2000 1 BlinkEyes 100");
  EXPECT_EQ(6u, targets("BlinkEyes").size());
  // An end of 1500 or less makes no blink, but the channel is listed.
  run("Expression SmileClosed 0 1500 1\nBlinkEyes 5000\n");
  EXPECT_EQ((std::vector<std::string>{"Expression", "BlinkEyes", "Head"}), channelNames());
  EXPECT_TRUE(targets("BlinkEyes").empty());
  // Without a "BlinkEyes" keyframe nothing happens, and nothing is said.
  controller().removeKeyframe("BlinkEyes");
  controller().resetChannels();
  const std::size_t count = meshCount();
  run("Expression SmileClosed 0 12000 1\nBlinkEyes 5000\n");
  EXPECT_EQ("", said);
  EXPECT_EQ(nullptr, controller().findChannel("BlinkEyes"));
  controller().resetChannels();
  EXPECT_EQ(count, meshCount());
}

TEST_F(ScriptTest, NegativeAndHugeBlinkGapsEnd) {
  // "-250" reads as 2^32 - 250: one blink, then the next start lies past the end.
  // The counts of blink targets are the work done: a gap that wrapped would
  // make a blink per step for ever.
  run("Expression SmileClosed 0 12000 1\nBlinkEyes -250\n");
  EXPECT_EQ(3u, targets("BlinkEyes").size());
  run("Expression SmileClosed 0 2147483647 1\nBlinkEyes 4294967295\n");
  EXPECT_EQ(3u, targets("BlinkEyes").size());
  // Near the top of the clock a blink that would wrap is not made.
  controller().resetChannels();
  processor().addBlinks(4294967295u - 100u - 1750u, 4294967295u);
  EXPECT_EQ(3u, targets("BlinkEyes").size());
  // A long script with a short gap is held to the most blinks a script makes.
  run("Expression SmileClosed 0 2147483647 1\nBlinkEyes 1\n");
  EXPECT_EQ(3u * Mirel::AnimProcessor::kMaxBlinks, targets("BlinkEyes").size());
  EXPECT_EQ("AnimProcessor: blinks after the first 20000; skipped\n", said);
}

TEST_F(ScriptTest, PhonemeTrackBecomesVisemesAndHolds) {
  // p 125 ms, a 250, a pause of 250 (held, mouth at rest until 50 ms before
  // the next phoneme), x 125 without an alias, t of 0 ms, a 62.
  EXPECT_EQ(812, phonemes("p 0.125\na 0.375\nsil 0.625\nx 0.75\nt 0.7504\na 0.8125\n"));
  EXPECT_EQ("Could not find alias for phoneme: x\n", said);
  EXPECT_EQ((std::vector<Target>{{"b", 0, 125, 0.6f},
                                 {"aah", 125, 375, 0.6f},
                                 {"Rest", 375, 575, 0.6f},
                                 {"Rest", 575, 625, 0.6f},
                                 {"Rest", 625, 750, 0.6f},
                                 {"aah", 750, 812, 0.6f}}),
            targets("Viseme"));
  ASSERT_EQ(1u, head().getHolds().size());
  EXPECT_EQ(375u, head().getHolds()[0].start);
  EXPECT_EQ(625u, head().getHolds()[0].end);
  EXPECT_EQ(812, processor().getTotalMs());
  // A track on its own neither lists the head channel nor touches the others.
  EXPECT_EQ((std::vector<std::string>{"Viseme"}), channelNames());

  // A pause of 200 ms is one target without a hold; 201 ms two and a hold.
  head().clear();
  phonemes("sil 0.2");
  EXPECT_EQ((std::vector<Target>{{"Rest", 0, 200, 0.6f}}), targets("Viseme"));
  EXPECT_TRUE(head().getHolds().empty());
  phonemes("sil 0.201");
  EXPECT_EQ((std::vector<Target>{{"Rest", 0, 151, 0.6f}, {"Rest", 151, 201, 0.6f}}), targets("Viseme"));
  ASSERT_EQ(1u, head().getHolds().size());
  EXPECT_EQ(201u, head().getHolds()[0].end);

  // An unknown dictionary has no aliases; a missing viseme keyframe is named.
  std::istringstream track("p 0.1");
  said = keyframetest::stderrOf([&] { face->loadPho(track, "xx"); });
  EXPECT_EQ("Could not find alias for phoneme: p\n", said);
  std::istringstream odd("q 0.1");
  std::istringstream dic("odd q oh");
  processor().dictionary.parse(dic);
  said = keyframetest::stderrOf([&] { face->loadPho(odd, "odd"); });
  EXPECT_EQ("cannot find viseme: oh\n", said);
  EXPECT_TRUE(targets("Viseme").empty());
}

TEST_F(ScriptTest, DictionaryEdgeCasesReachTheVisemes) {
  // A phoneme listed twice keeps its first alias; an odd final token has no
  // alias; a second dictionary of a loaded name is ignored whole.
  std::istringstream first("de p b p aah q");
  std::istringstream second("de p d q d");
  processor().dictionary.parse(first);
  processor().dictionary.parse(second);
  std::istringstream track("p 0.1\nq 0.2\n");
  said = keyframetest::stderrOf([&] { face->loadPho(track, "de"); });
  EXPECT_EQ("Could not find alias for phoneme: q\n", said);
  EXPECT_EQ((std::vector<Target>{{"b", 0, 100, 0.6f}, {"Rest", 100, 200, 0.6f}}), targets("Viseme"));
}

TEST_F(ScriptTest, PhonemeTotalsAreTruncatedToWholeMilliseconds) {
  const std::vector<std::pair<std::string, std::int32_t>> cases = {
      {"a 0.8", 800},      {"a 2.3456", 2345}, {"", 0},         {"a 0.5 b 0.25", 250},
      {"a 0.5 b x", 500},  {"a 1e30", 2147483647}, {"a -1e30", -2147483647 - 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.second, phonemes(c.first)) << c.first;
    EXPECT_EQ(c.second, processor().getTotalMs()) << c.first;
  }
  // A stream that has failed gives 0 and an empty channel.
  std::istringstream failed("a 0.5");
  failed.setstate(std::ios::failbit);
  EXPECT_EQ(0, face->loadPho(failed, "en"));
  EXPECT_TRUE(targets("Viseme").empty());
  // Every script starts from 0.
  phonemes("a 0.5");
  run("");
  EXPECT_EQ(0, processor().getTotalMs());
}

TEST_F(ScriptTest, VisemeLinesReadTheirFile) {
  const std::string pho = dir.file("speech.pho");
  testsupport::writeFile(pho, "p 0.25\nsil 0.75\na 1.0\n");
  EXPECT_EQ(3000, run("Viseme " + pho + " 3000 en\n"));
  EXPECT_EQ(1000, processor().getTotalMs());
  EXPECT_EQ(4u, targets("Viseme").size());
  EXPECT_EQ((std::vector<std::string>{"Viseme", "Head"}), channelNames());
  EXPECT_EQ(1u, head().getHolds().size());
  // A second line replaces the first track.
  run("Viseme " + pho + " 3000 en\nViseme " + pho + " 100 en\n");
  EXPECT_EQ(4u, targets("Viseme").size());
  // A file that is missing, not a plain file, or larger than a phoneme file
  // may be, leaves the channel empty; the length still counts.
  testsupport::writeSparseFile(dir.file("big.pho"), "p 0.25\n", PhoFileReader::kMaxFileBytes + 1);
  for (const std::string& name :
       {dir.file("none.pho"), dir.path().string(), std::string("/dev/zero"), dir.file("big.pho")}) {
    EXPECT_EQ(700, run("Viseme " + name + " 700 en")) << name;
    EXPECT_TRUE(targets("Viseme").empty()) << name;
    EXPECT_EQ(0, processor().getTotalMs()) << name;
    EXPECT_EQ((std::vector<std::string>{"Viseme", "Head"}), channelNames()) << name;
  }
}

TEST_F(ScriptTest, AFileNamedByManyVisemeLinesIsReadOnce) {
  const std::string a = dir.file("a.pho");
  const std::string b = dir.file("b.pho");
  testsupport::writeFile(a, "p 0.25\nsil 0.75\na 1.0\n");
  testsupport::writeFile(b, "t 0.5\n");
  // The file goes once its first line has been read.
  auto run2 = [&](const std::vector<std::string>& lines) {
    LineByLine buffer(lines, [&](std::size_t line) {
      if (line == 1) std::filesystem::remove(a);
    });
    std::istream in(&buffer);
    return face->loadAnim(in);
  };
  EXPECT_EQ(3000, run2({"Viseme " + a + " 3000 en\n", "Viseme " + a + " 1000 en\n"}));
  EXPECT_EQ((std::vector<Target>{{"b", 0, 250, 0.6f}, {"Rest", 250, 700, 0.6f}, {"Rest", 700, 750, 0.6f},
                                 {"aah", 750, 1000, 0.6f}}),
            targets("Viseme"));
  EXPECT_EQ(1000, processor().getTotalMs());
  EXPECT_EQ(1u, head().getHolds().size());

  // Another track between two namings of a file: the last one named plays,
  // and the holds of both stay.
  testsupport::writeFile(a, "p 0.25\nsil 0.75\na 1.0\n");
  run2({"Viseme " + a + " 3000 en\n", "Viseme " + b + " 500 en\n", "Viseme " + a + " 3000 en\n",
        "Viseme " + a + " 3000 xx\n", "Viseme " + a + " 3000 en\n"});
  EXPECT_EQ(4u, targets("Viseme").size());
  EXPECT_EQ(1000, processor().getTotalMs());
  ASSERT_FALSE(head().getHolds().empty());
  EXPECT_EQ(250u, head().getHolds()[0].start);
}

TEST_F(ScriptTest, PhonemesOfOneVisemeShareOnePose) {
  // Three phonemes, and a hundred times as many over the same three visemes,
  // played: no more meshes.
  auto track = [](int rounds) {
    std::ostringstream pho;
    for (int i = 0; i < rounds * 3; ++i) pho << "pat"[i % 3] << ' ' << (i + 1) * 0.1 << '\n';
    return pho.str();
  };
  auto played = [&](int rounds) {
    const std::int32_t end = phonemes(track(rounds));
    face->rewindAnimation();
    for (std::int32_t t = 0; t <= end; t += 20) face->update(20);
    return meshCount();
  };
  const std::size_t three = played(1);
  EXPECT_EQ(three, played(100));
  ASSERT_EQ(300u, targets("Viseme").size());
  const auto channel = controller().findChannel("Viseme");
  EXPECT_EQ(3u, channel->getPreparedCount());
  const auto& list = channel->getTargets();
  // One pose of "b" at 0.6 behind the first and the fourth, of meshes of its own.
  const Grael::Entity& first = channel->poseOf(*list.front());
  EXPECT_EQ(first.getDrawables().at(0).get(), channel->poseOf(**std::next(list.begin(), 3)).getDrawables().at(0).get());
  EXPECT_TRUE(first.getDrawables()[0]->ownsMesh());
}

TEST_F(ScriptTest, PlayedFramesKeepTheirPoses) {
  // Sums of the played face at these times, as the animation has always
  // shown them.
  const std::vector<std::uint32_t> times = {50, 150, 300, 450, 600, 700, 800, 950, 1300, 1600, 1700, 1900};
  phonemes("p 0.125\na 0.375\nsil 0.625\nt 0.75\na 0.875\np 1.0\nsil 1.5\na 1.8\nt 2.0\n");
  const std::vector<double> pho = playedAt(times);
  const std::string file = dir.file("speech.pho");
  testsupport::writeFile(file, "p 0.125\na 0.375\nsil 0.625\nt 0.75\na 0.875\np 1.0\nsil 1.5\na 1.8\nt 2.0\n");
  run("Viseme " + file + " 2000 en\nExpression SmileClosed 100 1200 0.6\nEyes look 200 900 0.5 LookLeft\n"
      "Head pointing 0 1000 1 10 0 0\nBlinkEyes 300\n");
  const std::vector<double> anim = playedAt(times);
  const std::vector<double> phoSums = {105.564545, 111.290791, 107.175732, 106,        106.907201, 110.165863,
                                       108.249857, 104.722663, 106,        110.497003, 108.744431, 107.856498};
  const std::vector<double> animSums = {105.564545, 110.194893, 111.608597, 110.726801, 111.407201, 113.851199,
                                        107.914193, 105.24768,  106,        99.3858915, 108.744431, 107.856498};
  for (std::size_t i = 0; i < times.size(); ++i) {
    EXPECT_NEAR(phoSums[i], pho[i], 1e-4) << "LOAD_PHO at " << times[i];
    EXPECT_NEAR(animSums[i], anim[i], 1e-4) << "LOAD_ANIM at " << times[i];
  }
}

// The played face, frame by frame, is the face that whole-face copies gave:
// the script's channels played against the same channels rebuilt from their
// targets as the reader used to build them, a deep copy of each target's
// keyframe, and each one of a weight below 1 blended from "Rest" on its own.
TEST_F(ScriptTest, SharedPosesPlayAsWholeCopiesDid) {
  const std::string pho = dir.file("speech.pho");
  testsupport::writeFile(pho, "p 0.125\na 0.375\nt 0.55\na 0.7\np 0.9\nsil 1.0\na 1.2\np 1.4\nt 1.6\na 2.0\np 2.4\n");
  run("Viseme " + pho + " 2400 en\n"
      "Expression SmileClosed 100 1200 0.6\nExpression SmileClosed 1300 1500 1\nExpression SmileClosed 1400 2300 0.3\n"
      "Eyes look 200 900 0.5 LookLeft\nEyes look 1000 1800 1 LookLeft\nEyes look 1900 2300 0.25 LookLeft\n"
      "BlinkEyes 300\n");
  ASSERT_EQ("", said);
  auto frames = [&] {
    face->rewindAnimation();
    std::vector<std::vector<Grael::Vector3>> played;
    for (int t = 0; t < 2600; t += 20) {
      const Grael::Entity& result = face->update(20);
      for (const auto& d : result.getDrawables()) {
        played.push_back(mesh(d->getMeshName())->getDeformedVertices());
        played.push_back(mesh(d->getMeshName())->getNormals());
      }
    }
    return played;
  };
  const auto shared = frames();

  struct Copied {
    std::string name;
    std::uint32_t start, end;
    Grael::Entity pose;
  };
  std::vector<std::pair<std::string, std::vector<Copied>>> channels;
  const Grael::Entity& rest = controller().getKeyframe("Rest");
  for (const auto& channel : controller().getChannels()) {
    channels.emplace_back(channel->getName(), std::vector<Copied>());
    for (const auto& t : channel->getTargets()) {
      Copied c{t->name, t->start, t->end, Grael::Entity()};
      c.pose.copyFrom(t->entity, true);
      if (t->name != "Rest" && t->weight < 1.0f) Grael::blendEntities(rest, t->entity, c.pose, t->weight);
      channels.back().second.push_back(std::move(c));
    }
  }
  controller().resetChannels();
  for (auto& channel : channels) {
    const std::string& name = channel.first;
    std::shared_ptr<Grael::MorphChannel> made;
    if (name == "Expression") made = std::make_shared<Mirel::ExpressionChannel>(name);
    else if (name == "Eyes" || name == "BlinkEyes") made = std::make_shared<Mirel::EyeChannel>(name);
    else if (name == "Head") made = std::make_shared<Mirel::HeadChannel>(name);
    else made = std::make_shared<Grael::MorphChannel>(name);
    controller().addChannel(made);
    std::vector<std::unique_ptr<Grael::MorphTarget>> list;
    for (Copied& c : channel.second)
      list.push_back(std::make_unique<Grael::MorphTarget>(c.pose, c.name, c.start, c.end, 1.0f));
    controller().addTargets(std::move(list), name);
    for (Copied& c : channel.second) c.pose = Grael::Entity();
  }
  EXPECT_EQ((std::vector<std::string>{"Viseme", "Expression", "Eyes", "BlinkEyes", "Head"}), channelNames());
  const auto copied = frames();
  ASSERT_EQ(shared.size(), copied.size());
  float largest = 0.0f;
  for (std::size_t i = 0; i < shared.size(); ++i) {
    ASSERT_EQ(shared[i].size(), copied[i].size()) << i;
    for (std::size_t v = 0; v < shared[i].size(); ++v) largest = std::max(largest, (shared[i][v] - copied[i][v]).length());
  }
  EXPECT_LE(largest, 1e-6f);
  // The face moved: the comparison saw the channels at work.
  float moved = 0.0f;
  for (std::size_t i = 0; i + 6 < shared.size(); i += 6)
    for (std::size_t v = 0; v < shared[i].size(); ++v) moved = std::max(moved, (shared[i][v] - shared[i + 6][v]).length());
  EXPECT_GT(moved, 0.01f);
}

TEST_F(ScriptTest, TimesMayBeDecimalAndAreHeldToTheClock) {
  // The writer prints times as floats: fractions and exponent forms.
  EXPECT_EQ(1500000, run("Expression SmileClosed 1000.7 1.5e+06 0.8"));
  EXPECT_EQ(1000u, std::get<1>(targets("Expression").at(0)));
  EXPECT_EQ(1500000u, std::get<2>(targets("Expression").at(3)));
  EXPECT_EQ(2147483647, run("Expression SmileClosed 0 1e12 1"));
  EXPECT_EQ(2147483647u, std::get<2>(targets("Expression").at(3)));
  // A number too large for any type ends the reading; the command is carried
  // out with what was read.
  EXPECT_EQ(0, run("Expression SmileClosed 5 1e999 1\nEyes look 0 100 1 LookLeft"));
  EXPECT_EQ(nullptr, controller().findChannel("Eyes"));
}

TEST_F(ScriptTest, AnyTextEndsWithoutHarm) {
  const char raw[] = "\x00\xff\x01 Expression \x7f\x80 Eyes";
  const std::string binary(raw, sizeof raw - 1);
  const std::vector<std::string> scripts = {
      "Expression", "Eyes", "Viseme", "Head", "BlinkEyes", "Expression SmileClosed",
      "Expression SmileClosed 99999999999999999999 -99999999999999999999 nan",
      "Expression SmileClosed -2147483648 2147483647 1", "Eyes look -2147483648 2147483647 1 LookLeft",
      "Expression SmileClosed 2147483647 2147483647 1", "Eyes look 0 0 1 LookLeft",
      "Head pointing -2147483648 2147483647 1e38 1e38 -1e38 1e38", "BlinkEyes 99999999999999", "BlinkEyes -1",
      "Viseme /dev/null 10 en", "Viseme " + std::string(5000, 'x') + " 10 en", "Expression SmileClosed 1e-400 5 inf",
      binary, std::string(10000, 'E') + " Expression", "Expression SmileClosed 0x10 0x20 0x1p3"};
  for (const std::string& script : scripts) {
    run(script);
    EXPECT_EQ("Head", channelNames().back()) << script;
    for (int step = 0; step < 5; ++step) face->update(500);
  }
}

TEST_F(ScriptTest, AnAnimationOfMonthsKeepsTheHeadFinite) {
  // Found by fuzzing: scripts that end at the top of the clock, played on
  // in huge steps, ran the head's idle noise past the range of an int (the
  // sanitizer run reports that). The head idles on with finite turns.
  for (int script = 0; script < 8; ++script) {
    run("Expression Res 0531.7 1.5e+060\n");
    for (int step = 0; step < 9; ++step) face->update(268435457);
  }
  EXPECT_GT(Mirel::HeadChannel::getNoiseClocks()[0], 4.3e6f);
  const Grael::Quaternion q = controller().getHeadTransform().getRotation();
  for (float v : {q.x, q.y, q.z, q.w}) EXPECT_TRUE(std::isfinite(v));
}

TEST_F(ScriptTest, ScriptsPlayAndDoNotGrowTheMeshManager) {
  const std::string pho = dir.file("speech.pho");
  testsupport::writeFile(pho, "p 0.25\na 0.5\nsil 1.0\nt 1.25\n");
  const std::string script = "Viseme " + pho + " 1250 en\n"
                             "Expression SmileClosed 0 1000 0.6\n"
                             "Eyes look 200 800 0.5 LookLeft\n"
                             "Head pointing 0 1000 1 10 0 0\n"
                             "BlinkEyes 200\n";
  auto play = [&] {
    const std::int32_t end = run(script);
    face->rewindAnimation();
    std::vector<float> mouth;
    for (std::int32_t t = 0; t < end; t += 50) {
      const Grael::Entity& result = face->update(50);
      mouth.push_back(mesh(result.getDrawables().at(0)->getMeshName())->getDeformedVertices()[2].y);
    }
    return mouth;
  };
  const std::vector<float> first = play();
  const std::size_t count = meshCount();
  // The mouth moves with the visemes.
  EXPECT_LT(*std::min_element(first.begin(), first.end()), 0.9f);
  EXPECT_GT(*std::max_element(first.begin(), first.end()), 1.1f);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(first, play());
    EXPECT_EQ(count, meshCount());
  }
  // Missing keyframes leave no copies behind either.
  for (int i = 0; i < 3; ++i) run("Eyes look 0 1000 1 NoSuch\nExpression NoSuch 0 100 1\n");
  controller().resetChannels();
  const std::size_t empty = meshCount();
  run("Eyes look 0 1000 1 NoSuch\nExpression NoSuch 0 100 1\nBlinkEyes 10\n");
  controller().resetChannels();
  EXPECT_EQ(empty, meshCount());
}

// Lines of one kind, many times over (as a long message, or a script no
// writer would write): reading them makes no pose at all, and playing them
// holds no more poses than each channel keeps, whatever their intensities.
TEST_F(ScriptTest, LinesOfAKindMakeNoPosesWhenRead) {
  auto lines = [](const std::string& kind) {
    std::ostringstream script;
    for (int i = 0; i < 200; ++i) {
      const int t = i * 200;
      // 200 intensities, from 0.005 to 1.
      const double intensity = (i + 1) / 200.0;
      if (kind == "Expression") script << "Expression SmileClosed " << t << ' ' << t + 150 << ' ' << intensity << '\n';
      if (kind == "Eyes") script << "Eyes look " << t << ' ' << t + 150 << ' ' << intensity << " LookLeft\n";
    }
    if (kind == "BlinkEyes") script << "Expression SmileClosed 0 40000 1\nBlinkEyes 0\nBlinkEyes 10\n";
    return script.str();
  };
  run("");
  const int emptyScript = Grael::cloneCounter;
  run("");
  const int perScript = Grael::cloneCounter - emptyScript;  // the result pose, made from "Rest"
  for (const std::string kind : {"Expression", "Eyes", "BlinkEyes"}) {
    SCOPED_TRACE(kind);
    controller().resetChannels();
    const std::size_t before = meshCount();
    const int clones = Grael::cloneCounter;
    run(lines(kind));
    EXPECT_EQ("", said);
    EXPECT_EQ(clones + perScript, Grael::cloneCounter);
    EXPECT_EQ(before, meshCount());
    ASSERT_NE(nullptr, controller().findChannel(kind));
    // Played in frames: at most the poses a channel keeps, and its output,
    // for each of the face's three drawables.
    face->rewindAnimation();
    for (int t = 0; t < 41000; t += 20) face->update(20);
    const std::size_t most = (Grael::MorphChannel::kMaxPreparedPoses + 1) * 3 * controller().getChannels().size();
    EXPECT_LE(meshCount(), before + most);
  }
}

// Viseme lines that name two tracks in turn: the channel is filled once, from
// the last line, and each track is read and walked for its holds once.
TEST_F(ScriptTest, AlternatingVisemeLinesFillTheChannelOnce) {
  const std::string a = dir.file("a.pho");
  const std::string b = dir.file("b.pho");
  testsupport::writeFile(a, "p 0.25\nsil 0.75\nx 1.0\n");
  testsupport::writeFile(b, "t 0.5\ny 0.6\nsil 1.0\n");
  std::string script;
  for (int i = 0; i < 200; ++i) script += "Viseme " + (i % 2 ? b : a) + " 1000 en\n";
  EXPECT_EQ(1000, run(script));
  // Each missing alias is named once: the track it is in was walked once.
  EXPECT_EQ("Could not find alias for phoneme: x\nCould not find alias for phoneme: y\n", said);
  EXPECT_EQ((std::vector<Target>{
                {"d", 0, 500, 0.6f}, {"Rest", 500, 600, 0.6f}, {"Rest", 600, 950, 0.6f}, {"Rest", 950, 1000, 0.6f}}),
            targets("Viseme"));
  EXPECT_EQ(1000, processor().getTotalMs());
  // The holds of both tracks, once each.
  ASSERT_EQ(2u, head().getHolds().size());
  EXPECT_EQ(250u, head().getHolds()[0].start);
  EXPECT_EQ(600u, head().getHolds()[1].start);
}

// A script of more lines of a kind than any message has: the lines past the
// bound are skipped whole, once said, and their ends still count.
TEST_F(ScriptTest, LinesPastTheirBoundAreSkipped) {
  const std::uint32_t most = Mirel::AnimProcessor::kMaxCommands;
  struct Case {
    std::string line;     // with the start time to come
    std::string channel;  // the channel it fills, or "" for the head's pointings
    std::size_t targets;  // per line
  };
  for (const Case& c : {Case{"Expression SmileClosed ", "Expression", 4}, Case{"Eyes look ", "Eyes", 5},
                        Case{"Head pointing ", "", 0}}) {
    SCOPED_TRACE(c.line);
    std::ostringstream script;
    const std::uint32_t lines = most + 3;
    for (std::uint32_t i = 0; i < lines; ++i) {
      script << c.line << i * 10 << ' ' << i * 10 + 8;
      if (c.channel == "Eyes") script << " 1 LookLeft";
      else if (c.channel.empty()) script << " 1 10 0 0";
      else script << " 1";
      script << '\n';
    }
    EXPECT_EQ(std::int32_t(lines - 1) * 10 + 8, run(script.str()));
    const std::string kind = c.channel.empty() ? "Head pointing" : c.channel;
    EXPECT_EQ("AnimProcessor: " + kind + " lines after the first " + std::to_string(most) + "; skipped\n", said);
    if (c.channel.empty()) {
      EXPECT_EQ(most, head().getPointings().size());
    } else {
      EXPECT_EQ(most * c.targets, targets(c.channel).size());
    }
  }
}

// Viseme lines that name more tracks than a script plays: the tracks past the
// bound are not read, once said; the last track read plays.
TEST_F(ScriptTest, VisemeTracksPastTheirBoundAreSkipped) {
  const std::size_t most = Mirel::AnimProcessor::kMaxTracks;
  std::string script;
  for (std::size_t i = 0; i < most + 2; ++i) {
    const std::string file = dir.file("t" + std::to_string(i) + ".pho");
    testsupport::writeFile(file, "sil 0.5\np " + std::to_string(0.625 + 0.125 * double(i)) + "\n");
    script += "Viseme " + file + " 100 en\n";
  }
  EXPECT_EQ(100, run(script));
  EXPECT_EQ("AnimProcessor: Viseme tracks after the first " + std::to_string(most) + "; skipped\n", said);
  // One hold for each track read, and the last of them plays.
  EXPECT_EQ(most, head().getHolds().size());
  EXPECT_EQ(std::int32_t(625 + 125 * (most - 1)), processor().getTotalMs());
}

// The holds of the head belong to the track that made them: a new phoneme
// track replaces them, and a script starts without them, whether or not the
// head channel was listed (tracks loaded one after another, as the player
// loads one per message, used to pile up holds that stopped the head at the
// pauses of tracks long gone).
TEST_F(ScriptTest, HoldsBelongToTheLastTrack) {
  phonemes("p 0.25\nsil 0.75\n");
  ASSERT_EQ(1u, head().getHolds().size());
  for (int track = 0; track < 50; ++track) phonemes("p 0.5\nsil 1.0\nt 1.25\nsil 1.5\n");
  ASSERT_EQ(2u, head().getHolds().size());
  EXPECT_EQ(500u, head().getHolds()[0].start);
  EXPECT_EQ(1250u, head().getHolds()[1].start);
  // The head is not listed after a track on its own; the script that follows
  // still starts from no holds.
  EXPECT_EQ((std::vector<std::string>{"Viseme"}), channelNames());
  run("Expression SmileClosed 0 2000 1\n");
  EXPECT_TRUE(head().getHolds().empty());
}

}  // namespace
