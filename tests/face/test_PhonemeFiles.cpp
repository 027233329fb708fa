#include <gtest/gtest.h>

#include <clocale>
#include <sstream>

#include "face/PhoFileReader.h"
#include "face/PhonemeDictionary.h"
#include "support/EndlessFiles.h"
#include "support/TestSupport.h"

namespace {

using Durations = std::vector<PhonemeDuration>;

Durations readPho(const std::string& text, float* lastEnd = nullptr) {
  PhoFileReader reader;
  std::istringstream in(text);
  Durations d = reader.read(in);
  if (lastEnd) *lastEnd = reader.lastEnd;
  return d;
}

}  // namespace

TEST(PhonemeDictionary, NameThenPairsFirstAliasAndFirstFileWin) {
  PhonemeDictionary dict;
  std::istringstream first("en\n0 Rest\tp b\n\n p m  f f\n");
  EXPECT_EQ(dict.parse(first), "en");
  const PhonemeDictionary::AliasTable expected{{"0", "Rest"}, {"p", "b"}, {"f", "f"}};
  EXPECT_EQ(dict.getAliases("en"), expected);

  // A second file of the same name is ignored whole.
  std::istringstream second("en 0 aah x y");
  EXPECT_EQ(dict.parse(second), "en");
  EXPECT_EQ(dict.getAliases("en"), expected);
  EXPECT_EQ(dict.dictionaries.size(), 1u);

  // Tokens compare exactly; unknown names give the one empty table.
  EXPECT_EQ(dict.getAliases("EN").size(), 0u);
  EXPECT_EQ(&dict.getAliases("EN"), &dict.getAliases("never"));
  EXPECT_EQ(dict.getAliases("en").count("P"), 0u);
}

TEST(PhonemeDictionary, OddFinalTokenIsDroppedAndNeverTakesAnotherAlias) {
  PhonemeDictionary dict;
  std::istringstream in("it a aah e eh z");
  EXPECT_EQ(dict.parse(in), "it");
  const PhonemeDictionary::AliasTable expected{{"a", "aah"}, {"e", "eh"}};
  EXPECT_EQ(dict.getAliases("it"), expected);

  std::istringstream nameOnly("solo");
  EXPECT_EQ(dict.parse(nameOnly), "solo");
  EXPECT_TRUE(dict.getAliases("solo").empty());
  EXPECT_EQ(dict.dictionaries.count("solo"), 1u);
}

TEST(PhonemeDictionary, LoadReadsFilesAndAMissingFileChangesNothing) {
  testsupport::TempDir dir;
  testsupport::writeFile(dir.file("a.dic"), "xx\r\nk k\r\n");
  PhonemeDictionary dict;
  EXPECT_EQ(dict.load(dir.file("a.dic")), "xx");
  EXPECT_EQ(dict.getAliases("xx").at("k"), "k");
  EXPECT_EQ(dict.load(dir.file("missing.dic")), "");
  EXPECT_EQ(dict.dictionaries.size(), 1u);
}

// Durations are the differences of consecutive end times in whole milliseconds.
TEST(PhoFileReader, TruncationTable) {
  struct Case {
    const char* text;
    Durations expected;
    float lastEnd;
  };
  const Case cases[] = {
      {"a 0.125\nb 0.375\nc 0.375\n", {{"a", 125}, {"b", 250}}, 0.375f},
      {"a 0.4\nb 0.9\n", {{"a", 400}, {"b", 499}}, 0.9f},
      {"a 0.5\nb 0.25\nc 0.75\n", {{"a", 500}, {"c", 500}}, 0.75f},
      {"a 0.4\nb 0.9", {{"a", 400}, {"b", 499}}, 0.9f},  // no trailing line end
      {"", {}, 0.0f},
      {"   \n", {}, 0.0f},
      {"a 0.8\n", {{"a", 800}}, 0.8f},
      {"a 2.3456\n", {{"a", 2345}}, 2.3456f},
      // Reading stops at an end time that is not a number; the pairs so far stay.
      {"a 0.1 b x c 0.3", {{"a", 100}}, 0.1f},
      {"a 0.1 b", {{"a", 100}}, 0.1f},
      // A gap under one microsecond is dropped; one under a millisecond is kept as 0 or 1.
      {"a 0.0000005 b 0.0004 c 0.0011", {{"b", 0}, {"c", 1}}, 0.0011f},
      {"a -0.5 b 0.25", {{"b", 750}}, 0.25f},
  };
  for (const Case& c : cases) {
    float lastEnd = -1.0f;
    EXPECT_EQ(readPho(c.text, &lastEnd), c.expected) << c.text;
    EXPECT_EQ(lastEnd, c.lastEnd) << c.text;
  }
}

TEST(PhoFileReader, DurationsAddUpToTheLastEndOverLongSpeech) {
  // 2000 phonemes 33.3 ms apart: truncating each gap would lose most of a minute's
  // worth of milliseconds; differences of whole-millisecond ends lose none.
  std::ostringstream text;
  text.imbue(std::locale::classic());
  for (int i = 1; i <= 2000; ++i) text << "p" << i % 7 << ' ' << static_cast<float>(i * 0.0333) << '\n';
  PhoFileReader reader;
  std::istringstream in(text.str());
  const Durations d = reader.read(in);
  ASSERT_EQ(d.size(), 2000u);
  std::uint64_t sum = 0;
  for (const PhonemeDuration& p : d) sum += p.durationMs;
  EXPECT_EQ(sum, static_cast<std::uint64_t>(reader.lastEndMs()));
  EXPECT_NEAR(reader.lastEndMs(), 66600, 1);
}

// A track of more phonemes than any speech has keeps the first ones, says
// so once, and still ends where its last pair ends.
TEST(PhoFileReader, PhonemesPastTheBoundAreSkipped) {
  std::ostringstream text;
  text.imbue(std::locale::classic());
  const std::size_t count = PhoFileReader::kMaxPhonemes + 5;
  for (std::size_t i = 1; i <= count; ++i) text << "a " << i * 0.01 << '\n';
  PhoFileReader reader;
  std::istringstream in(text.str());
  testing::internal::CaptureStderr();
  const Durations d = reader.read(in);
  EXPECT_EQ("PhoFileReader: phonemes after the first " + std::to_string(PhoFileReader::kMaxPhonemes) + "; skipped\n",
            testing::internal::GetCapturedStderr());
  EXPECT_EQ(d.size(), PhoFileReader::kMaxPhonemes);
  EXPECT_NEAR(reader.lastEndMs(), count * 10.0, 200.0);
}

TEST(PhoFileReader, HugeEndTimesAreClampedAndTheLocaleDoesNotMatter) {
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "scripts/setup makes this locale";
  float lastEnd = 0.0f;
  const Durations d = readPho("a 1.5 b 3e38 c 3.4e38", &lastEnd);
  std::setlocale(LC_ALL, "C");
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[0], (PhonemeDuration{"a", 1500}));
  EXPECT_EQ(d[1].durationMs, static_cast<std::uint32_t>(INT32_MAX - 1500));
  EXPECT_EQ(d[2].durationMs, 0u);
  EXPECT_EQ(lastEnd, 3.4e38f);
  PhoFileReader r;
  r.lastEnd = lastEnd;
  EXPECT_EQ(r.lastEndMs(), INT32_MAX);
  EXPECT_EQ(PhoFileReader::toMs(-3e38f), INT32_MIN);
  EXPECT_EQ(PhoFileReader::toMs(std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_EQ(PhoFileReader::toMs(std::numeric_limits<float>::infinity()), INT32_MAX);
}

TEST(PhoFileReader, LoadFromFileAndMissingFile) {
  testsupport::TempDir dir;
  testsupport::writeFile(dir.file("s.pho"), "0 0.1\r\n11 0.25\r\n0 0.45\r\n");
  PhoFileReader reader;
  // 0.45 as a 32-bit float lies just below 0.45 and truncates to 449 ms.
  EXPECT_EQ(reader.load(dir.file("s.pho")), (Durations{{"0", 100}, {"11", 150}, {"0", 199}}));
  EXPECT_EQ(reader.lastEndMs(), 449);
  EXPECT_TRUE(reader.load(dir.file("none.pho")).empty());
  EXPECT_EQ(reader.lastEnd, 0.0f);
}

// Dictionaries and phoneme files that never end (a FIFO without a writer, an
// endless device, a folder) are refused at once; a dictionary with the file's
// name and the reason on the error stream.
TEST(PhonemeFiles, FilesThatNeverEndAreRefusedAtOnce) {
  testsupport::TempDir dir;
  const std::vector<testsupport::EndlessFile> files = testsupport::endlessFiles(dir.path().string(), "en");
  testsupport::expectEachRefusedAtOnce(files, "PhonemeDictionary", [](const std::string& path) {
    PhonemeDictionary dictionary;
    return !dictionary.load(path).empty() || !dictionary.dictionaries.empty();
  });
  testsupport::expectEachRefusedAtOnce(files, "PhoFileReader", [](const std::string& path) {
    PhoFileReader reader;
    reader.lastEnd = 1.0f;
    return !reader.load(path).empty() || reader.lastEnd != 0.0f;
  });
}

// A file too large for its kind is refused without being read, and so is a
// word longer than a word of these files may be.
TEST(PhonemeFiles, FilesAndWordsBeyondTheirBoundsAreRefused) {
  testsupport::TempDir dir;
  testsupport::writeSparseFile(dir.file("big.dic"), "en p b\n", PhonemeDictionary::kMaxFileBytes + 1);
  testsupport::writeSparseFile(dir.file("big.pho"), "a 0.5\n", PhoFileReader::kMaxFileBytes + 1);
  PhonemeDictionary dictionary;
  testing::internal::CaptureStderr();
  EXPECT_EQ(dictionary.load(dir.file("big.dic")), "");
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find(dir.file("big.dic")), std::string::npos) << errors;
  EXPECT_NE(errors.find("more than the " + std::to_string(PhonemeDictionary::kMaxFileBytes)), std::string::npos)
      << errors;
  PhoFileReader reader;
  EXPECT_TRUE(reader.load(dir.file("big.pho")).empty());

  // A word one past the bound ends the reading where it stands.
  const std::string longWord(PhonemeDictionary::kMaxWordLength + 1, 'w');
  std::istringstream words("en p b " + longWord + " m\nq r");
  EXPECT_EQ(dictionary.parse(words), "en");
  EXPECT_EQ(dictionary.getAliases("en"), (PhonemeDictionary::AliasTable{{"p", "b"}}));
  EXPECT_EQ(readPho("a 0.5 " + longWord + " 0.75 b 1.0"), (Durations{{"a", 500}}));
  const std::string fits(PhonemeDictionary::kMaxWordLength, 'w');
  EXPECT_EQ(readPho("a 0.5 " + fits + " 0.75"), (Durations{{"a", 500}, {fits, 250}}));
}
