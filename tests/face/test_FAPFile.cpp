/*
 * Tests reading a FAP animation from a text stream: a header line of version, name, frame rate and
 * frame count, then for each frame a mask line of 68 flags and a value line that starts with the
 * frame number. The helpers build that text and open it from a string stream, and `allFrames`
 * walks the frames with `rewind`, `next` and `current`. The tests cover frame stepping, scaling by
 * the face units, mirroring of lip FAPs, and the inputs that make `open` fail. They also cover a
 * failed open leaving the earlier frame in place, and saving or dumping a loaded file.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <fstream>
#include <locale>
#include <map>
#include <sstream>

#include "face/FAPFile.h"
#include "support/TestSupport.h"

using namespace Mirel;

namespace {

// A mask line and a value line giving `values` (FAP number to its tokens) to a frame.
std::string frameLines(int frame, const std::map<int, std::string>& values, const std::string& eol = "\n") {
  std::string mask;
  // The mask lists all 68 flags with one space between each, so it is 68 digits plus 67 spaces:
  // 135 characters, or 136 with "\n". Later tests cut the text at that length.
  for (int fap = 1; fap <= 68; ++fap) mask += (values.count(fap) ? "1" : "0") + std::string(fap < 68 ? " " : "");
  std::string line = std::to_string(frame);
  // `values` is a std::map, so the tokens come out in ascending FAP order, the same order as the
  // mask. FAPs 1 and 2 take several tokens each (4 and 6 in these tests), so one entry can add
  // more than one token.
  for (const auto& v : values) line += " " + v.second;
  // For example, frameLines(0, {{3, "1"}}) gives a mask whose third flag is 1, followed by the
  // value line "0 1".
  return mask + eol + line + eol;
}

// Units that leave every value as it is, but for AU.
FAPU unitUnits() {
  FAPU u;
  // These five units are 1, so most values read back unscaled. FAP 23 is still multiplied by AU,
  // as the scaling test shows (100000 reads as 1).
  u.ES0 = u.IRISD0 = u.ENS0 = u.MNS0 = u.MW0 = 1.0f;
  return u;
}

bool openText(FAPFile& file, const std::string& text, const FAPU& fapu = unitUnits()) {
  std::istringstream in(text);
  return file.open(in, fapu);
}

// The 68 values of every frame, read by stepping the stream.
std::vector<std::vector<float>> allFrames(FAPFile& file) {
  std::vector<std::vector<float>> frames;
  // This loop stops only because stepping past the last frame empties `current`. A file with a
  // frame count of 0 starts empty and gives no frames.
  for (file.rewind(); !file.current.empty(); file.next()) frames.push_back(file.current);
  return frames;
}

}  // namespace

TEST(FAPFileTest, NewStreamIsEmpty) {
  FAPFile file;
  EXPECT_TRUE(file.current.empty());
  EXPECT_EQ(file.fps, 0);
  EXPECT_EQ(file.viseme.select1, 0);
  EXPECT_EQ(file.expression.intensity2, 0);
  EXPECT_FALSE(file.isLoaded());
  EXPECT_FALSE(file.isEnd());
  EXPECT_EQ(file.getFrameCount(), 0u);
  // On a stream that was never opened, `next` and `rewind` leave `current` empty.
  file.next();
  file.rewind();
  EXPECT_TRUE(file.current.empty());
}

TEST(FAPFileTest, HeaderOnlyFileGivesZeroFrames) {
  FAPFile file;
  // There are no frame lines, so each of the 3 frames is 68 zeros. The rate 24.9 is truncated to
  // 24.
  ASSERT_TRUE(openText(file, "2.1 anim 24.9 3\n"));
  EXPECT_TRUE(file.isLoaded());
  EXPECT_EQ(file.getVersion(), 2.1f);
  EXPECT_EQ(file.fps, 24);  // truncated
  EXPECT_EQ(file.getFrameCount(), 3u);
  EXPECT_EQ(file.getCurrentFrameIndex(), 0u);
  EXPECT_EQ(file.current, std::vector<float>(68, 0.0f));
  EXPECT_FALSE(file.isEnd());
  file.next();
  EXPECT_FALSE(file.isEnd());
  file.next();
  // `isEnd` turns true on the last frame (index 2 of 3), not past it.
  EXPECT_TRUE(file.isEnd());
  EXPECT_EQ(file.getCurrentFrameIndex(), 2u);

  // A count of 0 is an empty animation: nothing is ever current.
  ASSERT_TRUE(openText(file, "2.1 anim 25 0"));
  EXPECT_EQ(file.getFrameCount(), 0u);
  EXPECT_TRUE(file.current.empty());
  // With no frames, `isEnd` stays false even after `next`.
  EXPECT_FALSE(file.isEnd());
  file.next();
  EXPECT_TRUE(file.current.empty());
}

TEST(FAPFileTest, SteppingPastTheLastFrameEmptiesTheCurrentValues) {
  FAPFile file;
  ASSERT_TRUE(openText(file, "1 a 25 2\n" + frameLines(0, {{3, "1"}}) + frameLines(1, {{3, "2"}})));
  file.rewind();
  EXPECT_EQ(file.getCurrentFrameIndex(), 0u);
  // Index k holds FAP k+1, so `current[2]` is FAP 3.
  EXPECT_EQ(file.current[2], 1.0f);
  file.next();
  EXPECT_EQ(file.getCurrentFrameIndex(), 1u);
  EXPECT_TRUE(file.isEnd());
  EXPECT_EQ(file.current[2], 2.0f);
  file.next();
  EXPECT_TRUE(file.current.empty());
  // Stepping past the end empties `current` but leaves the index on the last frame. `rewind` then
  // brings frame 0 back.
  EXPECT_EQ(file.getCurrentFrameIndex(), 1u);
  EXPECT_TRUE(file.isEnd());
  file.rewind();
  EXPECT_EQ(file.current[2], 1.0f);
}

TEST(FAPFileTest, ValuesRecordsAndFramesInAnyOrder) {
  FAPFile file;
  const std::string text = "2.1 anim 30 4\n" +
                           frameLines(2, {{1, "3 7 40 1"}, {2, "1 50 2 10 0 1"}, {3, "100"}, {41, "-5"}}) +
                           frameLines(0, {{3, "4"}, {6, "abc"}}) +
                           // Frame 2 again: FAP 3 and the viseme replaced, the rest kept.
                           frameLines(2, {{1, "4 8 20 0"}, {3, "7.5"}});
  ASSERT_TRUE(openText(file, text));
  const auto frames = allFrames(file);
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[0][2], 4.0f);
  EXPECT_EQ(frames[0][5], 0.0f);  // a value that is no number gives 0
  EXPECT_EQ(frames[1], std::vector<float>(68, 0.0f));
  // The slots of FAPs 1 and 2 read 1 in a frame that carries those records. In frame 3, which has
  // none, they read 0.
  EXPECT_EQ(frames[2][0], 1.0f);
  EXPECT_EQ(frames[2][1], 1.0f);
  EXPECT_EQ(frames[2][2], 7.5f);
  EXPECT_EQ(frames[2][40], -5.0f);

  file.rewind();
  // The viseme and expression records follow the current frame, so the test steps to frame 2
  // before checking them.
  file.next();
  file.next();
  EXPECT_EQ(file.viseme.select1, 4);
  EXPECT_EQ(file.viseme.select2, 8);
  EXPECT_EQ(file.viseme.blend, 20);
  EXPECT_EQ(file.viseme.def, 0);  // never taken from the file
  EXPECT_EQ(file.expression.select1, 1);
  EXPECT_EQ(file.expression.intensity1, 50);
  EXPECT_EQ(file.expression.select2, 2);
  EXPECT_EQ(file.expression.intensity2, 10);
  EXPECT_EQ(file.expression.initFace, 0);
  EXPECT_EQ(file.expression.expressionDef, 1);
  file.next();
  EXPECT_EQ(file.viseme.select1, 0);  // frame 3 has no records
  EXPECT_EQ(file.current[0], 0.0f);
}

TEST(FAPFileTest, ValuesAreScaledByTheUnitOfTheirFap) {
  FAPU fapu;
  fapu.MNS0 = 0.5f;
  fapu.MW0 = 2.0f;
  fapu.IRISD0 = 3.0f;
  fapu.ES0 = 4.0f;
  fapu.ENS0 = 5.0f;
  FAPFile file;
  ASSERT_TRUE(openText(file,
                       "2.1 a 25 1\n" + frameLines(0, {{1, "1 2 3 4"}, {2, "1 2 3 4 5 6"}, {3, "100"}, {6, "1"},
                                                       {19, "1"}, {23, "100000"}, {27, "1"}, {31, "1"}, {68, "2"}}),
                       fapu));
  const std::vector<float>& v = file.current;
  EXPECT_EQ(v[0], 1.0f);
  EXPECT_EQ(v[1], 1.0f);
  // FAP 3 scales by MNS0: 100 * 0.5 = 50.
  EXPECT_EQ(v[2], 50.0f);
  EXPECT_EQ(v[5], 2.0f);
  EXPECT_EQ(v[18], 3.0f);
  EXPECT_FLOAT_EQ(v[22], 1.0f);  // AU: 100000 * 0.00001
  EXPECT_EQ(v[26], 4.0f);
  EXPECT_EQ(v[30], 5.0f);
  // FAP 68 scales by ENS0: 2 * 5 = 10.
  EXPECT_EQ(v[67], 10.0f);

  // Every FAP from 3 on has a unit; FAPs 1 and 2 none.
  std::vector<float> ones(68, 1.0f);
  // With every unit zero, a FAP that has a multiplying unit becomes 0. FAPs 1 and 2 keep their 1.
  applyFAPU(ones, FAPU{0, 0, 0, 0, 0, 0});
  EXPECT_EQ(ones[0], 1.0f);
  EXPECT_EQ(ones[1], 1.0f);
  for (std::size_t k = 2; k < 68; ++k) EXPECT_EQ(ones[k], 0.0f) << "FAP " << k + 1;
}

TEST(FAPFileTest, LipFapsAreMirrored) {
  FAPFile file;
  ASSERT_TRUE(openText(file, "2.1 a 25 1\n" + frameLines(0, {{4, "0.2"}, {51, "0"}, {13, "0"}, {60, "0.3"},
                                                             {5, "0.1"}, {52, "0.7"}})));
  const std::vector<float>& v = file.current;
  // The pairs checked here are 4 and 51, 13 and 60, 5 and 52, and 6 and 53. A value given for only
  // one FAP of a pair is copied to the other. When both are given, each keeps its own value.
  EXPECT_EQ(v[50], 0.2f);  // FAP 51 from FAP 4
  EXPECT_EQ(v[12], 0.3f);  // FAP 13 from FAP 60
  EXPECT_EQ(v[4], 0.1f);   // both given: both kept
  EXPECT_EQ(v[51], 0.7f);
  EXPECT_EQ(v[5], 0.0f);   // neither given
  EXPECT_EQ(v[52], 0.0f);
}

TEST(FAPFileTest, CommentsLineEndsAndTheLastLine) {
  const std::string frames = frameLines(0, {{3, "1"}}) + frameLines(1, {{3, "2"}, {4, "0.5"}});
  struct Case {
    const char* what;
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {"comments open the file", "# made by hand\n#\n2.1 a 25 2\n" + frames, true},
      {"comment after the header", "2.1 a 25 2\n# no\n" + frames, false},
      {"comment after a frame", "2.1 a 25 2\n" + frameLines(0, {{3, "1"}}) + "# no\n", false},
      {"CRLF line ends", "# crlf\r\n2.1 a 25 2\r\n" + frameLines(0, {{3, "1"}}, "\r\n") +
                             frameLines(1, {{3, "2"}, {4, "0.5"}}, "\r\n"), true},
      {"no line break at the end", "2.1 a 25 2\n" + frames.substr(0, frames.size() - 1), true},
  };
  for (const Case& c : cases) {
    FAPFile file;
    EXPECT_EQ(openText(file, c.text), c.ok) << c.what;
    EXPECT_EQ(file.isLoaded(), c.ok) << c.what;
    if (!c.ok) continue;
    const auto all = allFrames(file);
    ASSERT_EQ(all.size(), 2u) << c.what;
    EXPECT_EQ(all[0][2], 1.0f) << c.what;
    EXPECT_EQ(all[1][2], 2.0f) << c.what;
    EXPECT_EQ(all[1][3], 0.5f) << c.what;
  }
}

TEST(FAPFileTest, LinesCutShortByTheEndAreDropped) {
  const std::string full = "2.1 a 25 2\n" + frameLines(0, {{3, "1"}, {4, "2"}});
  const std::string next = frameLines(0, {{3, "8"}, {4, "9"}});
  // The three cuts are: inside the mask (40 characters); the value line missing its last token and
  // line break ("0 8"); and the whole mask plus only the frame digit (137). In each case the
  // partial second frame-0 entry leaves the values 1 and 2 from the complete one.
  for (const std::string& cut : {next.substr(0, 40), next.substr(0, next.size() - 3), next.substr(0, 137)}) {
    FAPFile file;
    ASSERT_TRUE(openText(file, full + cut));
    EXPECT_EQ(file.current[2], 1.0f);
    EXPECT_EQ(file.current[3], 2.0f);
  }
}

TEST(FAPFileTest, BadHeadersAndFrameNumbersAreRefused) {
  const std::string one = frameLines(0, {{3, "1"}});
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"empty", ""},
      {"header cut short", "2.1 a 25"},
      {"version no number", "v2 a 25 1\n"},
      {"rate no number", "2.1 a fast 1\n"},
      {"rate 0.5 truncates to 0", "2.1 a 0.5 1\n"},
      {"rate 0", "2.1 a 0 1\n"},
      {"rate -5", "2.1 a -5 1\n"},
      {"rate 40000", "2.1 a 40000 1\n"},
      {"rate 65536", "2.1 a 65536 1\n"},
      {"rate 1e39", "2.1 a 1e39 1\n"},
      {"count -1", "2.1 a 25 -1\n"},
      {"count wraps", "2.1 a 25 4294967295\n"},
      {"count past 32 bits", "2.1 a 25 4294967296\n"},
      {"count too large", "2.1 a 25 " + std::to_string(kMaxFapFrames + 1) + "\n"},
      {"count no number", "2.1 a 25 many\n"},
      {"mask no number", "2.1 a 25 1\n" + one.substr(0, 20) + "x" + one.substr(21)},
      {"frame number too large", "2.1 a 25 1\n" + frameLines(1, {{3, "1"}})},
      {"frame number negative", "2.1 a 25 1\n" + frameLines(-1, {{3, "1"}})},
      {"frame number huge", "2.1 a 25 1\n" + one.substr(0, 136) + "99999999999 1\n"},
      {"frame number no number", "2.1 a 25 1\n" + one.substr(0, 136) + "x 1\n"},
      {"frame past an empty animation", "2.1 a 25 0\n" + one},
  };
  for (const Case& c : cases) {
    FAPFile file;
    EXPECT_FALSE(openText(file, c.text)) << c.what;
    EXPECT_FALSE(file.isLoaded()) << c.what;
    EXPECT_TRUE(file.current.empty()) << c.what;
    // A refused open on a new stream leaves it with no frames and a rate of 0.
    EXPECT_EQ(file.fps, 0) << c.what;
  }
  // The ends of the rate's range are taken.
  for (const char* rate : {"1", "32767", "1.99"}) {
    FAPFile file;
    // A rate of 1.99 truncates to 1, the lowest rate accepted.
    EXPECT_TRUE(openText(file, std::string("2.1 a ") + rate + " 1\n")) << rate;
  }
  // A stream that cannot be read at all.
  std::ifstream missing("/nonexistent/anim.fap");
  FAPFile file;
  EXPECT_FALSE(file.open(missing, unitUnits()));
}

// A FAP value that is not finite or lies beyond the range of a 32-bit integer
// refuses its file; anything else is read as atof reads it.
TEST(FAPFileTest, ValuesBeyondThe32BitRangeAreRefused) {
  for (const char* value : {"inf", "-INF", "infinity", "nan", "NaN(1)", "1e39", "-1e39", "2147483647.5", "2147483648",
                            "-2147483649", "1e300"}) {
    FAPFile file;
    // The bad value sits in frame 1, after a valid frame 0, so one bad value refuses the whole
    // file.
    EXPECT_FALSE(openText(file, "2.1 a 25 2\n" + frameLines(0, {{3, "1"}}) + frameLines(1, {{4, "2"}, {40, value}})))
        << value;
    EXPECT_FALSE(file.isLoaded()) << value;
  }
  // 1e-50 underflows to 0, and "x" reads as 0, the same as atof gives.
  const std::pair<const char*, float> taken[] = {{"2147483647", 2147483647.0f}, {"-2147483648", -2147483648.0f},
                                                 {"1e9", 1e9f}, {"1e-50", 0.0f}, {"-0.25", -0.25f}, {"x", 0.0f}};
  for (const auto& [value, expected] : taken) {
    FAPFile file;
    ASSERT_TRUE(openText(file, "2.1 a 25 1\n" + frameLines(0, {{40, value}}))) << value;
    EXPECT_EQ(expected, file.current[39]) << value;
  }
}

TEST(FAPFileTest, AFailedOpenKeepsTheCurrentFrame) {
  FAPFile file;
  ASSERT_TRUE(openText(file, "2.1 a 25 2\n" + frameLines(0, {{3, "6"}})));
  // The header parses, but the comment after it makes this open fail.
  ASSERT_FALSE(openText(file, "2.1 a 30 2\n# late comment\n"));
  EXPECT_FALSE(file.isLoaded());
  // The failed open clears `isLoaded` but keeps the frame values and rate of the earlier open.
  EXPECT_EQ(file.current[2], 6.0f);
  EXPECT_EQ(file.fps, 25);
  // It opens again afterwards.
  ASSERT_TRUE(openText(file, "2.1 a 30 1\n" + frameLines(0, {{3, "2"}})));
  EXPECT_EQ(file.current[2], 2.0f);
  EXPECT_EQ(file.fps, 30);
}

TEST(FAPFileTest, NumbersAreReadTheSameUnderAGermanLocale) {
  // The setup script creates this locale; the test fails at once if it is missing.
  ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr) << "scripts/setup makes this locale";
  const std::locale previous = std::locale::global(std::locale("de_DE.UTF-8"));
  FAPFile file;
  const bool ok = openText(file, "2.5 a 24.5 1\n" + frameLines(0, {{3, "1.25"}, {4, "2,5"}}));
  // Both locales are restored before any ASSERT can return early, so a failure here does not leave
  // later tests under the German locale.
  std::locale::global(previous);
  std::setlocale(LC_NUMERIC, "C");
  ASSERT_TRUE(ok);
  EXPECT_EQ(file.getVersion(), 2.5f);
  EXPECT_EQ(file.fps, 24);
  EXPECT_EQ(file.current[2], 1.25f);
  // A decimal point is read the same under this locale, while a comma ends the number.
  EXPECT_EQ(file.current[3], 2.0f);  // "2,5" reads as 2 in the "C" locale
}

TEST(FAPFileTest, SavedFilesReadBackTheSame) {
  FAPU fapu = unitUnits();
  fapu.MNS0 = 0.5f;
  // With ES0 at 0, FAP 27 reads as 0 and cannot be divided back on save.
  fapu.ES0 = 0.0f;  // nothing to divide back: written as absent
  FAPFile file;
  ASSERT_TRUE(openText(file,
                       "2.1 anim 25 3\n" + frameLines(0, {{1, "3 7 40 1"}, {3, "100"}, {27, "5"}, {41, "-2.5"}}) +
                           frameLines(2, {{2, "1 50 2 10 1 1"}, {4, "0.2"}}),
                       fapu));
  testsupport::TempDir dir;
  ASSERT_TRUE(saveFapFile(file, fapu, dir.file("saved.fap")));
  // Saving walks the frames with `next`, so the source is left past its end.
  EXPECT_TRUE(file.current.empty());  // stepped to the end

  FAPFile again;
  std::ifstream in(dir.file("saved.fap"));
  ASSERT_TRUE(again.open(in, fapu));
  EXPECT_EQ(again.fps, 25);
  EXPECT_EQ(again.getVersion(), 2.1f);
  const auto before = allFrames(file);
  const auto after = allFrames(again);
  // Each frame read back must equal the original, after being scaled again by the same units.
  EXPECT_EQ(after, before);
  again.rewind();
  EXPECT_EQ(again.viseme.select2, 7);
  EXPECT_EQ(again.viseme.blend, 40);
  again.next();
  again.next();
  EXPECT_EQ(again.expression.intensity1, 50);
  EXPECT_EQ(again.expression.initFace, 1);
  // FAP 4's 0.2 is scaled by MNS0 (0.5), then mirrored into FAP 51.
  EXPECT_EQ(again.current[50], 0.2f * 0.5f);  // mirrored FAP 51

  const std::string text = testsupport::readFile(dir.file("saved.fap"));
  // The header keeps the version, rate and count, but the animation name is replaced.
  EXPECT_EQ(text.substr(0, text.find('\n')), "2.1 Mirel::FapFile 25 3");

  // Writing into a folder that does not exist returns false, for both `saveFapFile` and `dump`.
  EXPECT_FALSE(saveFapFile(file, fapu, dir.file("no/such/folder/saved.fap")));
  ASSERT_TRUE(file.dump(dir.file("dump.txt")));
  std::istringstream dump(testsupport::readFile(dir.file("dump.txt")));
  std::string line;
  std::getline(dump, line);
  EXPECT_EQ(line.substr(0, 8), "1 0 50 0");
  EXPECT_FALSE(file.dump(dir.file("no/such/folder/dump.txt")));
}
