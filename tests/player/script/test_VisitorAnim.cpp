// The animation-script writer: the lines of speech animations and actions on
// each channel, the viseme and blink lines, and the field forms that keep
// hostile names and numbers readable.

#include "player/script/VisitorAnim.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <locale>
#include <sstream>

#include "support/EndlessFiles.h"
#include "tests/player/script/SMILTestSupport.h"

using namespace smiltest;

namespace {

class VisitorAnimTest : public InTempDir {
 protected:
  // The lines of out.anim written for the blocks; the error stream into `errors`.
  std::vector<std::string> write(std::initializer_list<SMILBlockVariant> blocks) {
    // The blocks are wrapped in one group so that apply gets a single root, as it would from a
    // parsed script.
    auto root = std::make_shared<SGGroup>();
    root->children.assign(blocks.begin(), blocks.end());
    SMILBlockVariant tree = root;
    // Capture starts before the writer exists, so messages from its construction, apply and
    // destruction all land in errors.
    testing::internal::CaptureStderr();
    {
      // isOpen is static: constructing the writer with "out" opens a file shared through the
      // class, not through this object.
      VisitorAnim anim("out");
      EXPECT_TRUE(VisitorAnim::isOpen());
      anim.apply(tree);
    }
    // The file is read only after the inner scope has ended, so whatever the writer does when it
    // is destroyed has happened before out.anim is read.
    errors = testing::internal::GetCapturedStderr();
    std::vector<std::string> lines;
    std::istringstream in(testsupport::readFile("out.anim"));
    // getline drops each newline, and a final line ending adds no empty element.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The error text of the most recent write call only.
  std::string errors;
};



using Lines = std::vector<std::string>;

}  // namespace

TEST_F(VisitorAnimTest, LinesOfEachChannel) {
  auto inner = std::make_shared<SGGroup>();
  // The nested group's line comes between its neighbours' lines: lines follow the tree depth
  // first, and a SMILSpeech adds none.
  inner->children = {animation("ivola-face", "Sad", 10, 20, 1), SMILSpeech()};
  EXPECT_EQ(write({animation("ivola-face", "SmileClosed", 1000, 3000, 0.5f),
                   animation("ivola-eyes", "lookLeft", 1000, 2500, 0.8f), inner,
                   animation("ivola-head", "Rest", 0, 100, 1), action("ivola-head", "nod", {"2", "fast"}),
                   action("ivola-eyes", "look", {"LookUp", "extra"}), action("ivola-eyes", "LookDown", {}),
                   action("ivola-face", "Anger", {"Eyes", "x"}, 5, 6, 0.25f)}),
            (Lines{"Expression SmileClosed 1000 3000 0.5",
                   "Eyes lookLeft 1000 2500 0.8 lookLeft",  // the keyframe added
                   "Expression Sad 10 20 1",
                   "Head Rest 0 100 1 0 0 0",  // the head parameters added
                   "Head nod 1000 2500 1 2 0 0",  // "fast" is no number; the third was missing
                   "Eyes look 1000 2500 1 LookUp",  // parameters beyond the keyframe left out
                   "Eyes LookDown 1000 2500 1 LookDown",  // the keyframe from the action type
                   "Expression Anger 5 6 0.25"}));  // an expression takes no parameters
  EXPECT_EQ(errors, "");
}

TEST_F(VisitorAnimTest, UnknownChannels) {
  // An empty channel name falls back to Expression for an animation, while an action on an unknown
  // channel is dropped; each use reports its own error, so ivola-hand is named twice.
  EXPECT_EQ(write({animation("", "Happy", 0, 1000, 1), animation("ivola-hand", "Wave", 0, 10, 1),
                   action("ivola-hand", "BlinkEyes", {"100"})}),
            (Lines{"Expression Happy 0 1000 1", "Expression Wave 0 10 1"}));  // the action is left out
  EXPECT_EQ(errors,
            "An unknown channel name ** is used in script, ignored!\n"
            "An unknown channel name *ivola-hand* is used in script, ignored!\n"
            "An unknown channel name *ivola-hand* is used in script, ignored!\n");
}

TEST_F(VisitorAnimTest, VisemeAndBlinkLines) {
  ASSERT_TRUE(VisitorAnim::open("out"));
  // Times are cut toward zero: 2999.9 becomes 2999, 1e12 is clamped to 2147483647, and the space
  // in "en us" becomes an underscore.
  VisitorAnim::writeViseme("s2.pho", 2999.9, "en");
  VisitorAnim::writeViseme("s.pho", 100, "");  // a named placeholder for no language
  VisitorAnim::writeViseme("s.pho", 1e12, "en us");
  VisitorAnim::writeBlink(5000);
  ASSERT_TRUE(VisitorAnim::close());
  EXPECT_EQ(testsupport::readFile("out.anim"),
            "Viseme s2.pho 2999 en\nViseme s.pho 100 default\nViseme s.pho 2147483647 en_us\nBlinkEyes 5000\n");
  EXPECT_STREQ(VisitorAnim::kNoLanguage, "default");
  // A second close with no file open returns false.
  EXPECT_FALSE(VisitorAnim::close());  // nothing open
}

TEST_F(VisitorAnimTest, FieldForms) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    double time;
    const char* text;
  } times[] = {{1000, "1000"}, {1234.9, "1234"}, {1.5e6, "1500000"}, {-0.5, "0"}, {-12.7, "-12"},
               {1e12, "2147483647"}, {-1e12, "-2147483648"}, {nan, "0"}, {inf, "2147483647"}};
  for (const auto& t : times) EXPECT_EQ(VisitorAnim::timeField(t.time), t.text) << t.time;

  const struct {
    float intensity;
    const char* text;
  } intensities[] = {{0.8f, "0.8"}, {1, "1"}, {0, "0"}, {1.5f, "1"}, {-0.2f, "0"}, {1e-5f, "0.00001"},
                     {1e-9f, "0"},  {nan, "0"}, {inf, "1"}, {-inf, "0"}, {0.123456789f, "0.123457"}};
  for (const auto& i : intensities) EXPECT_EQ(VisitorAnim::intensityField(i.intensity), i.text) << i.intensity;

  const struct {
    const char* parameter;
    const char* text;
  } numbers[] = {{"2", "2"},     {"-3.25", "-3.25"}, {"1e3", "1000"}, {"0x10", "16"}, {"fast", "0"},
                 {"2.5abc", "0"}, {"nan", "0"},      {"inf", "0"},    {"1e39", "0"},  {"", "0"},
                 {"1 2", "0"},   {"1e-9", "0"}};
  for (const auto& n : numbers) EXPECT_EQ(VisitorAnim::numberField(n.parameter), n.text) << n.parameter;

  EXPECT_EQ(VisitorAnim::nameField(""), "Rest");
  EXPECT_EQ(VisitorAnim::nameField("two words"), "two_words");
  // Every whitespace character becomes an underscore; UTF-8 bytes of other letters pass through
  // unchanged.
  EXPECT_EQ(VisitorAnim::nameField("a\tb\nc\rd\ve\ff"), "a_b_c_d_e_f");
  EXPECT_EQ(VisitorAnim::nameField("Sm\xC3\xADle"), "Sm\xC3\xADle");
}

TEST_F(VisitorAnimTest, NumbersIgnoreTheUsersLocale) {
  std::locale previous;
  try {
    // std::locale::global returns the locale it replaced, which is restored afterwards; a missing
    // German locale throws, and the test is skipped.
    previous = std::locale::global(std::locale("de_DE.utf8"));
  } catch (const std::runtime_error&) {
    GTEST_SKIP() << "no German locale";
  }
  // The C locale is set too, since formatting through either the C or the C++ locale would turn
  // the decimal point into a comma.
  std::setlocale(LC_ALL, "de_DE.utf8");
  const Lines lines = write({animation("ivola-face", "Joy", 1000.5f, 1234567.0f, 0.75f),
                             action("ivola-head", "pointing", {"1.5", "2,5", "-0.25"})});
  // Both locales are restored before checking, so a failing expectation cannot leave later tests
  // in German.
  std::setlocale(LC_ALL, "C");
  std::locale::global(previous);
  EXPECT_EQ(lines, (Lines{"Expression Joy 1000 1234567 0.75", "Head pointing 1000 2500 1 1.5 0 -0.25"}));
}

TEST_F(VisitorAnimTest, FilesThatCannotBeWritten) {
  // A directory already named taken.anim stands where the file would be, so open fails.
  std::filesystem::create_directory("taken.anim");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(VisitorAnim::open("taken"));
  EXPECT_FALSE(VisitorAnim::open("no/such/folder/out"));
  VisitorAnim::writeBlink(5000);  // lost, without harm
  EXPECT_FALSE(VisitorAnim::close());
  // A device (here through a link) is no file to write: refused.
  if (std::filesystem::exists("/dev/full")) {
    std::filesystem::create_symlink("/dev/full", "full.anim");
    EXPECT_FALSE(VisitorAnim::open("full"));
    EXPECT_EQ(VisitorAnim::reason(), "it is a character device, not a regular file");
  }
  // The captured text is discarded; capture only keeps these open errors out of the test output.
  testing::internal::GetCapturedStderr();
  // A disk that fills up: the close says so, and nothing of the file is left.
  {
    // With an 8-byte file size limit, the 15-byte line "BlinkEyes 5000\n" cannot be written out,
    // so the failure shows up at close as EFBIG.
    testsupport::FileSizeLimit full(8);
    ASSERT_TRUE(VisitorAnim::open("filled"));
    VisitorAnim::writeBlink(5000);
    EXPECT_FALSE(VisitorAnim::close());
  }
  // reason still holds the close failure after the limit has been lifted.
  EXPECT_EQ(VisitorAnim::reason(), std::strerror(EFBIG));
  EXPECT_FALSE(std::filesystem::exists("filled.anim"));
}
